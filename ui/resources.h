#pragma once
// The program's resources, found by numeric id as the original resource
// script numbered them:
//   bitmaps  ":/novodesk/bitmap/<id>.bmp"  (a .bmp file; the lookup strips its
//            14-byte file header so callers see the bare bitmap)
//   icons    ":/novodesk/icon/<id>.ico"
// The files live in resources/ (drawn by tools/artwork) and are compiled
// into novo_ui. Tests add or hide resources with ScopedResourceOverride.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>

#include <map>
#include <optional>
#include <set>

namespace ui {

// Resource ids used across the program.
namespace resid {
constexpr unsigned MainIcon = 2;      // also the menu, accelerators and title
constexpr unsigned Splash = 109;      // 342 x 342
constexpr unsigned FileListBack = 113; // CConvertDlg / CBulkFileListDlg, 328 x 290
constexpr unsigned SendSongBack = 114; // 638 x 305
constexpr unsigned SendPatternBack = 123;
constexpr unsigned MainBack = 127;    // main view, 328 x 290
constexpr unsigned ButtonNovoControlUp = 128, ButtonNovoControlDown = 129;
constexpr unsigned ButtonSaveUp = 130, ButtonSaveDown = 131;
constexpr unsigned ButtonSendUp = 132, ButtonSendDown = 133;
constexpr unsigned ButtonConvertUp = 134, ButtonConvertDown = 135;
constexpr unsigned NamePanel = 136;   // 260 x 30
constexpr unsigned DeviceControlBack = 137; // 328 x 370
constexpr unsigned PatternIcon = 152; // 32 x 32 bitmaps
constexpr unsigned SongIcon = 153;
constexpr unsigned FreeMemoryPatch = 154; // 148 x 17
constexpr unsigned SendSmfBack = 157; // 328 x 400
// Icons of the plain dialogs.
constexpr unsigned IconComputer = 115;
constexpr unsigned IconMidiFile = 117;
constexpr unsigned IconSequencer = 118;
constexpr unsigned IconSending = 121;
constexpr unsigned IconReceiving = 122;
constexpr unsigned IconTransfer = 142;
constexpr unsigned IconBulkFile = 144;
} // namespace resid

// The bytes of bitmap resource `id` without file header; nullopt when the
// program has no such bitmap.
std::optional<QByteArray> FindBitmapResource(unsigned id);
// Bitmap resource `id` as a device-dependent picture; null when absent.
QPixmap LoadBitmapResource(unsigned id);
// Icon resource `id`; a null pixmap when absent. `size` picks the image of
// that size from the icon (32 for the dialogs' icons).
QPixmap LoadIconResource(unsigned id, int size = 32);
// Every image of icon resource `id` (for window icons); empty when absent.
QIcon LoadIconSet(unsigned id);

// Shows "A required resource was unavailable." in a message box owned by
// `owner` (platform::ShowMessage), as the framework does when a dialog's
// resource is missing.
void ReportResourceUnavailable(const void* owner);
inline constexpr const char* kResourceUnavailable = "A required resource was unavailable.";

// For tests: while an object lives, bitmap ids given to AddBitmap resolve to
// those bytes and ids given to HideBitmap resolve to nothing.
class ScopedResourceOverride {
public:
    ScopedResourceOverride();
    ~ScopedResourceOverride();
    ScopedResourceOverride(const ScopedResourceOverride&) = delete;
    ScopedResourceOverride& operator=(const ScopedResourceOverride&) = delete;
    void AddBitmap(unsigned id, QByteArray bytes);
    void HideBitmap(unsigned id);
    void HideIcon(unsigned id);

private:
    friend std::optional<QByteArray> FindBitmapResource(unsigned id);
    friend QPixmap LoadIconResource(unsigned id, int size);
    friend QIcon LoadIconSet(unsigned id);
    std::map<unsigned, QByteArray> bitmaps_;
    std::set<unsigned> hiddenBitmaps_;
    std::set<unsigned> hiddenIcons_;
    ScopedResourceOverride* previous_;
};

} // namespace ui
