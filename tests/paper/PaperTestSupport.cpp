/*
 * Builds a throwaway settings environment for paper tests. The constructor points the XDG data,
 * config and config-dirs variables into a temporary root and creates the folders that the helpers
 * later write into. The helpers then write paper pictures and settings XML inside that root. Two
 * free functions answer simple questions about files.
 */
#include "PaperTestSupport.h"

#include "platform/Folders.h"

#include <QDir>
#include <sys/stat.h>

namespace qn::test {

SettingsWorld::SettingsWorld()
    : dataHome_("XDG_DATA_HOME", Root() + "/data"), configHome_("XDG_CONFIG_HOME", Root() + "/config"),
      configDirs_("XDG_CONFIG_DIRS", Root() + "/etc")
{
    // The folders are created up front because QImage::save does not create missing directories,
    // so MakePaperFile depends on DataFolder already existing.
    Folders::EnsureFolder(ImeFolder());
    Folders::EnsureFolder(DataFolder());
    Folders::EnsureFolder(Root() + "/bin");
}

CLetterConfig::Locations SettingsWorld::Where() const
{
    // Starts from the default locations and replaces only the executable path, so it points into
    // the temporary root instead of the real install.
    CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
    where.executablePath = ExePath();
    return where;
}

std::string SettingsWorld::MakePaperFile(const std::string& name, QColor colour) const
{
    QImage picture(560, 732, QImage::Format_ARGB32);
    picture.fill(colour);
    const std::string path = DataFolder() + "/" + name;
    picture.save(QString::fromStdString(path), "PNG");
    return path;
}

// Names are pasted in exactly as given, with no escaping, so a test can feed any raw text to the
// parser; select becomes the select attribute.
std::string SettingsWorld::XmlWithPapers(const std::vector<std::string>& names, int select) const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<config help=\"1\" color=\"0\" select=\"" +
                      std::to_string(select) + "\" layout=\"horizontal\">\n    <papers>\n";
    for (const auto& name : names)
        xml += "        <paper>" + name + "</paper>\n";
    return xml + "    </papers>\n</config>\n";
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // QDir::Files lists regular files only and QDir::Name sorts them, so two listings of the same
    // folder compare equal.
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

} // namespace qn::test
