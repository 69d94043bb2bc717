#include "app/settings.h"

#include <QSettings>
#include <QString>

namespace app {

namespace {
// The user scope's native store, which on Linux is the INI file named in
// the header (the INI format proper would end in ".ini" instead): the file
// novox also reads.
QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kSettingsOrganization, kSettingsApplication);
}

QString Key(const char* key) { return QString(kSettingsSection) + '/' + key; }
} // namespace

DeviceNames ReadDeviceSettings() {
    QSettings s = Store();
    DeviceNames names;
    names.in = s.value(Key(kSettingsInKey), QString()).toString().toStdString();
    names.out = s.value(Key(kSettingsOutKey), QString()).toString().toStdString();
    return names;
}

bool WriteDeviceSettings(const DeviceNames& names) {
    QSettings s = Store();
    s.setValue(Key(kSettingsInKey), QString::fromStdString(names.in));
    s.setValue(Key(kSettingsOutKey), QString::fromStdString(names.out));
    s.sync();
    return s.status() == QSettings::NoError;
}

bool ReadSafetyCopySetting() { return Store().value(QString::fromLatin1(kSafetyCopyKey), true).toBool(); }

bool WriteSafetyCopySetting(bool enabled) {
    QSettings s = Store();
    s.setValue(QString::fromLatin1(kSafetyCopyKey), enabled);
    s.sync();
    return s.status() == QSettings::NoError;
}

std::string SettingsFilePath() { return Store().fileName().toStdString(); }

int ResolveDeviceNumber(const std::string& name, int count,
                        const std::function<bool(int, std::string&)>& productName) {
    // Nothing chosen yet: no device, even one that reports an empty name.
    if (name.empty()) return -1;
    for (int i = 0; i < count; ++i) {
        std::string product;
        if (!productName(i, product)) continue;
        if (product == name) return i;
    }
    return -1;
}

} // namespace app
