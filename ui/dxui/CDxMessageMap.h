#pragma once
// Message-map base of every direct-UI item: ProcessMessage takes a message by number
// and hands it to one handler per event kind. Subclasses override the handlers; a
// message no handler takes is answered by OnOtherMessage.
#include "ui/dxui/DxDefs.h"

namespace qn::Dxui {

class CBasicItem;

class CDxMessageMap {
public:
    virtual ~CDxMessageMap() = default;

    // Returns whether the message was handled; `result` is the answer.
    virtual bool ProcessMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

protected:
    // Non-zero refuses the creation.
    virtual LRESULT OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnMove(QPoint /*offset*/) {}
    virtual void OnSize(QSize /*size*/) {}
    virtual void OnSetFocus() {}
    virtual void OnKillFocus() {}
    // Return a cursor shape (Qt::CursorShape) or -1 to leave the cursor alone.
    virtual int OnSetCursor(QPoint /*point*/) { return -1; }
    virtual void OnKeyDown(int /*key*/) {}
    virtual LRESULT OnCommand(int /*id*/, CBasicItem* /*from*/) { return 0; }
    virtual void OnMouseMove(QPoint /*point*/, WPARAM /*buttons*/) {}
    virtual void OnLButtonDown(QPoint /*point*/) {}
    virtual void OnLButtonUp(QPoint /*point*/) {}
    virtual void OnLButtonDblClk(QPoint /*point*/) {}
    virtual void OnMouseLeave() {}
    virtual void OnCaptureChanged() {}
    virtual bool OnOtherMessage(std::uint32_t /*msg*/, WPARAM, LPARAM, LRESULT& /*result*/) { return false; }
};

} // namespace qn::Dxui
