#pragma once
// A full letter (72 characters of ten strokes) in a preview with its own
// settings in a temporary folder, shared by the letter output benchmarks.
#include "letter/CPreview.h"
#include "paper/CLetterConfig.h"

#include <QTemporaryDir>
#include <memory>

namespace qn::bench {

inline InkStrokeList Character(int seed)
{
    InkStrokeList strokes;
    for (int s = 0; s < 10; ++s) {
        InkStroke stroke;
        for (int i = 0; i < 16; ++i)
            stroke.push_back({80 + 26 * i + (seed * 7 + s * 13) % 40, 60 + 50 * s + ((i * seed) % 9), 1 + (i % 4)});
        strokes.push_back(stroke);
    }
    return strokes;
}

struct LetterWorld {
    QTemporaryDir dir;
    std::unique_ptr<CLetterConfig> config;
    std::unique_ptr<CPreview> preview;

    LetterWorld()
    {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
        where.executablePath = dir.filePath("bin/Quillnote").toStdString();
        config = std::make_unique<CLetterConfig>(where);
        preview = std::make_unique<CPreview>(nullptr, config.get());
        for (int i = 0; i < LetterCells::kCells; ++i)
            preview->Add(Character(i));
    }
    void Select(int paper)
    {
        config->select = paper;
        preview->PaperChanged();
    }
};

// Paper 0 is the blank paper, 6 the textured one.
inline constexpr int kPapers[] = {0, 6};

} // namespace qn::bench
