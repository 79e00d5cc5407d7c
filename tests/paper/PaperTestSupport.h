#pragma once
// A private world for settings tests: XDG folders and an executable path in a
// temporary folder, so the real home is never touched.
#include "paper/CLetterConfig.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace qn::test {

class SettingsWorld {
public:
    SettingsWorld();

    std::string Root() const { return dir_.path().toStdString(); }
    std::string ImeFolder() const { return Root() + "/data/Vantor/VantorPinyin"; }
    std::string DataFolder() const { return ImeFolder() + "Quillnote"; }
    std::string XmlPath() const { return ImeFolder() + "Quillnote.xml"; }
    std::string IniPath() const { return ImeFolder() + "Quillnote.ini"; }
    std::string ExePath() const { return Root() + "/bin/Quillnote"; }
    CLetterConfig::Locations Where() const;

    // A 560 x 732 picture of one colour written as a PNG into the data folder.
    std::string MakePaperFile(const std::string& name, QColor colour = Qt::darkCyan) const;
    // Settings XML naming these paper files.
    std::string XmlWithPapers(const std::vector<std::string>& names, int select = 0) const;

private:
    QTemporaryDir dir_;
    ScopedEnv dataHome_, configHome_, configDirs_;
};

bool Exists(const std::string& path);
std::vector<std::string> FilesIn(const std::string& folder);

} // namespace qn::test
