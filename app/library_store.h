#pragma once
// What the library windows remember, in the program's settings store beside
// the MIDI devices (app/settings.h), in a section of its own:
//   [Library]
//   VoiceHeader=true|false   Export adds the Ambit voice data header
//   ExportFolder=<folder>    the folder last exported into
//   RecentFiles=<files>      the bulk files opened last, the latest first

#include "ui/library_window.h"

namespace app {

class SettingsLibraryStore final : public ui::LibraryStore {
public:
    bool VoiceHeader() const override;
    void SetVoiceHeader(bool add) override;
    QString ExportFolder() const override;
    void SetExportFolder(const QString& folder) override;
    QStringList RecentFiles() const override;
    void SetRecentFiles(const QStringList& files) override;
};

} // namespace app
