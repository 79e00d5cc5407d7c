#pragma once
// Saves a painter's state and restores it when the scope ends.
#include <QPainter>

namespace qn::Dxui {

class PainterSave {
public:
    explicit PainterSave(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~PainterSave() { painter_.restore(); }
    PainterSave(const PainterSave&) = delete;
    PainterSave& operator=(const PainterSave&) = delete;

private:
    QPainter& painter_;
};

} // namespace qn::Dxui
