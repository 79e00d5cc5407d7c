#include "letter/LetterKeeper.h"

#include "letter/CPreview.h"
#include "letter/CStage.h"
#include "letter/LetterDraft.h"

#include <QTimer>

namespace qn {

// The draft file stays free of Qt, so it keeps its own count of cells.
static_assert(LetterDraft::kCells == LetterCells::kCells);

LetterKeeper::LetterKeeper(CPreview* preview, CStage* stage, std::string path)
    : QObject(preview), preview_(preview), stage_(stage), path_(std::move(path))
{
    connect(preview_, &CPreview::LetterChanged, this, &LetterKeeper::ScheduleSave);
    connect(stage_, &CStage::PendingChanged, this, &LetterKeeper::ScheduleSave);
}

// A commit changes the canvas and the letter within one handler: one save,
// after both, so a draft never holds the character twice.
void LetterKeeper::ScheduleSave()
{
    if (restoring_ || scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (scheduled_)
            SaveNow();
    });
}

LetterDraft LetterKeeper::Capture() const
{
    LetterDraft draft;
    const LetterCells& cells = preview_->Cells();
    draft.cursor = cells.Cursor();
    for (int i = 0; i < draft.cursor; ++i)
        draft.cells[static_cast<size_t>(i)] = cells.Strokes(i);
    draft.pending = stage_->PendingCharacter();
    return draft;
}

void LetterKeeper::SaveNow()
{
    scheduled_ = false;
    Capture().Save(path_);
}

bool LetterKeeper::Restore()
{
    LetterDraft draft;
    if (LetterDraft::Load(path_, draft) != LetterDraft::LoadResult::kLoaded)
        return false;
    restoring_ = true;
    preview_->Restore(draft.cursor, draft.cells);
    stage_->RestorePending(draft.pending);
    restoring_ = false;
    return true;
}

} // namespace qn
