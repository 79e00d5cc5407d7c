#pragma once
// A picture button of the main window's bottom row (layout, paper, input mode).
// Draws frame 0/1/2 of a four-frame strip (normal, hot, pressed; frame 2 also
// while disabled), an optional one-line caption and corner badge. A click while
// enabled posts UM_STATEICON_CLICK with the icon's command id to its target port.
#include "platform/MessageRegistry.h"
#include "ui/controls/ColorRef.h"

#include <QImage>
#include <QWidget>

namespace qn {

class CStateIcon : public QWidget {
    Q_OBJECT
public:
    CStateIcon(QWidget* parent, int commandId, MessagePort* target);

    // Loads the strip and sizes the icon to one frame; false when it cannot be loaded.
    bool SetPicture(int resourceId);
    void SetDisabled(bool disabled);
    bool Disabled() const { return disabled_; }
    void SetTooltip(const QString& text) { setToolTip(text); }
    // The caption, drawn centred on one line.
    void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetTextColor(COLORREF color);
    void SetBackgroundColor(COLORREF color);
    void SetBackgroundImage(const QImage& image);
    void SetBadgeImage(const QImage& image);

    int CommandId() const { return commandId_; }
    // 0 normal, 1 hot, 2 pressed; setting it repaints on a change.
    int Look() const { return look_; }
    void SetLook(int look);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // Hooks for CStateIconEx: the pointer came over the icon / left it.
    virtual void OnHoverStart() {}
    virtual void OnHoverEnd() {}
    void PostToTarget(MessageId<int> msg);

private:
    int commandId_;
    MessagePort* target_;
    bool tracking_ = false;
    bool disabled_ = false;
    bool badge_ = true;
    int look_ = 0;
    QImage sprite_;
    QImage background_;
    QImage badgeImage_;
    QString text_;
    COLORREF textColor_ = 0;
    COLORREF backgroundColor_ = 0x00FCF7F2;
};

} // namespace qn
