#pragma once
// The paper windows' message boxes (caption "提示"): owned by the main
// window and kept above it, since it stays on top of everything.
class QString;
class QWidget;

namespace qn {

// An information box with an OK button.
void TellOwner(QWidget* owner, const QString& text);
// A question with Yes and No; true for Yes. No is the default.
bool AskOwner(QWidget* owner, const QString& text);

} // namespace qn
