#pragma once
// A bare lord window and items that log the messages they receive.
#include "ui/dxui/CDxButton.h"
#include "support/MouseInput.h"
#include "ui/dxui/CUILord.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cctype>
#include <string>
#include <vector>

namespace dxtest {

using namespace qn::Dxui;

inline std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

inline std::string MessageName(std::uint32_t msg)
{
    switch (msg) {
    case WM_MOUSEMOVE: return "move";
    case WM_MOUSELEAVE: return "leave";
    case WM_LBUTTONDOWN: return "down";
    case WM_LBUTTONUP: return "up";
    case WM_COMMAND: return "command";
    default: return {};
    }
}

// Logs "<name> <message>" for the mouse messages and commands it receives.
template <class ItemBase>
class Logged : public ItemBase {
public:
    explicit Logged(std::string name) : name_(std::move(name)) {}
    bool ProcessMessage(std::uint32_t msg, WPARAM w, LPARAM l, LRESULT& result) override
    {
        if (const std::string m = MessageName(msg); !m.empty())
            Journal().push_back(name_ + " " + m);
        return ItemBase::ProcessMessage(msg, w, l, result);
    }

private:
    std::string name_;
};

using LoggedItem = Logged<CBasicItem>;
using LoggedButton = Logged<CDxButton>;

class TestLord : public CUILord<TestLord, QWidget> {
public:
    TestLord() { resize(200, 100); }
    std::vector<int> commands;

protected:
    LRESULT OnCommand(int id, CBasicItem*) override
    {
        commands.push_back(id);
        return 0;
    }
};

using qn::test::Leave;
using qn::test::Mouse;
using qn::test::Move;
using qn::test::Press;
using qn::test::Release;

// GoogleTest case names from a table row's `name`: other than letters and digits becomes '_'.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    }
};

// The lord and its items painted over a white 200 x 100 picture.
inline QImage PaintedOnWhite(TestLord& lord)
{
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        lord.RoutePaint(painter, target.rect());
    }
    return target;
}

// A skin of four 10 x 10 frames, each one flat colour.
inline QImage FourFrameSkin(const std::vector<QRgb>& colours)
{
    QImage skin(10 * int(colours.size()), 10, QImage::Format_ARGB32_Premultiplied);
    for (int f = 0; f < int(colours.size()); ++f)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                skin.setPixel(f * 10 + x, y, colours[std::size_t(f)]);
    return skin;
}

} // namespace dxtest
