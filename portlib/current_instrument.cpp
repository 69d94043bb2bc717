#include "portlib/current_instrument.h"

#include <QSettings>

std::optional<std::string> ReadCurrentInstrument() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Local AppWizard-Generated Applications"),
                       QStringLiteral("novodesk"));
    QVariant value = settings.value(QStringLiteral("MidiMapper/CurrentInstrument"));
    if (!value.isValid()) return std::nullopt;
    QString name = value.toString();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}
