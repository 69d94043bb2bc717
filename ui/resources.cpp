/*
 * Finds bitmaps and icons by id, first in a chain of override objects and then in the embedded
 * files. Each override links itself to the head of the chain when constructed and unlinks when
 * destroyed, and both lookups walk it from newest to oldest. Failure is reported by an empty
 * result, so callers test for null.
 */
#include "ui/resources.h"

#include "platform/messagebox.h"
#include "ui/dibitmap.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QBuffer>

namespace ui {

namespace {

// Newest living override, null when there is none; older ones hang from its previous_.
ScopedResourceOverride* activeOverride = nullptr;

// A .bmp file starts with a 14-byte file header ("BM", file size, two
// reserved words, offset of the pixels); the resource is what follows it.
constexpr int kFileHeader = 14;

QString BitmapPath(unsigned id) { return QStringLiteral(":/novodesk/bitmap/%1.bmp").arg(id); }
QString IconPath(unsigned id) { return QStringLiteral(":/novodesk/icon/%1.ico").arg(id); }

} // namespace

ScopedResourceOverride::ScopedResourceOverride() : previous_(activeOverride) { activeOverride = this; }
// Overrides must die in reverse order of creation, as nested locals do, or the head would end up
// pointing at a dead object.
ScopedResourceOverride::~ScopedResourceOverride() { activeOverride = previous_; }
void ScopedResourceOverride::AddBitmap(unsigned id, QByteArray bytes) {
    // An id is either added or hidden in one object, so the latest call for it wins.
    hiddenBitmaps_.erase(id);
    bitmaps_[id] = std::move(bytes);
}
void ScopedResourceOverride::HideBitmap(unsigned id) {
    bitmaps_.erase(id);
    hiddenBitmaps_.insert(id);
}
void ScopedResourceOverride::HideIcon(unsigned id) { hiddenIcons_.insert(id); }

std::optional<QByteArray> FindBitmapResource(unsigned id) {
    // The newest object that knows the id decides: a bitmap added in an inner scope is found even
    // if an outer one hides it.
    for (auto* o = activeOverride; o != nullptr; o = o->previous_) {
        if (auto it = o->bitmaps_.find(id); it != o->bitmaps_.end())
            return it->second;
        if (o->hiddenBitmaps_.count(id))
            return std::nullopt;
    }
    QFile file(BitmapPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    if (all.size() <= kFileHeader || !all.startsWith("BM"))
        return std::nullopt;
    return all.mid(kFileHeader);
}

QPixmap LoadBitmapResource(unsigned id) {
    CDIBitmap bitmap;
    if (!bitmap.LoadFromResource(id))
        return {};
    return QPixmap::fromImage(bitmap.ToImage());
}

QPixmap LoadIconResource(unsigned id, int size) {
    const QIcon set = LoadIconSet(id);
    if (set.isNull())
        return {};
    return set.pixmap(QSize(size, size));
}

QIcon LoadIconSet(unsigned id) {
    for (auto* o = activeOverride; o != nullptr; o = o->previous_)
        if (o->hiddenIcons_.count(id))
            return {};
    QFile file(IconPath(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QBuffer buffer;
    buffer.setData(file.readAll());
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // A failed jump ends the loop but keeps the images gathered so far; an image that merely
        // fails to decode is skipped.
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void ReportResourceUnavailable(const void* owner) { platform::ShowMessage(owner, kResourceUnavailable); }

} // namespace ui
