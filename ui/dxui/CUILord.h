#pragma once
// Mixes the direct-UI lord into a widget class: `class CMyDialog : public
// Dxui::CUILord<CMyDialog, QDialog>`. The widget's events reach the lord, the lord's
// items receive them as item messages, and the class paints its own ground by
// overriding PaintSelf (document coordinates) and takes item commands in OnCommand.
#include "ui/dxui/CUILordBase.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <utility>

namespace qn::Dxui {

template <class T, class Base>
class CUILord : public Base, public CUILordBase {
public:
    template <class... Args>
    explicit CUILord(Args&&... args) : Base(std::forward<Args>(args)...), CUILordBase(static_cast<QWidget*>(this))
    {
        Base::setMouseTracking(true);
        RouteCreate();
    }

    ~CUILord() override { RouteDestroy(); }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            if (!RouteToolTip(help->pos(), help->globalPos()))
                e->ignore();
            return true;
        }
        return Base::event(e);
    }

    void paintEvent(QPaintEvent* e) override
    {
        QPainter painter(this);
        RoutePaint(painter, e->rect());
    }

    void resizeEvent(QResizeEvent* e) override
    {
        Base::resizeEvent(e);
        RouteSize(e->size());
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        RouteMouseMove(e->position().toPoint(), static_cast<WPARAM>(e->buttons().toInt()));
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            RouteLButtonDown(e->position().toPoint());
        else
            Base::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            RouteLButtonUp(e->position().toPoint());
        else
            Base::mouseReleaseEvent(e);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            RouteLButtonDblClk(e->position().toPoint());
        else
            Base::mouseDoubleClickEvent(e);
    }

    void leaveEvent(QEvent* e) override
    {
        RouteMouseLeave();
        Base::leaveEvent(e);
    }

    void wheelEvent(QWheelEvent* e) override { RouteWheel(e->angleDelta().y()); }

    void hideEvent(QHideEvent* e) override
    {
        RouteCaptureChanged();
        Base::hideEvent(e);
    }
};

} // namespace qn::Dxui
