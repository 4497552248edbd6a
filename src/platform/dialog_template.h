#pragma once
// A dialog described as data, in dialog units, and built into Qt widgets.

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <vector>

class QFont;
class QWidget;

enum class ControlKind {
    PushButton,
    DefPushButton,
    Edit,
    Static, // label; SS_CENTER / SS_RIGHT through the flags
    GroupBox,
    CheckBox,
    RadioButton,
    ComboList, // drop-down list (not editable)
    ListView,  // report list: a QTableWidget that a list control attaches to
    Progress,
    Bitmap,    // text holds the Qt resource path of the image
    IpAddress, // IPv4 address field (four parts)
    Tab,       // tab strip of a property sheet
};

namespace ctlflag {
constexpr unsigned Hidden = 0x0001;
constexpr unsigned Disabled = 0x0002;
constexpr unsigned Group = 0x0004; // starts a group (radio groups run up to the next Group)
constexpr unsigned ReadOnly = 0x0008;
constexpr unsigned Number = 0x0010; // edit takes digits only
constexpr unsigned Password = 0x0020;
constexpr unsigned AlignCenter = 0x0040;
constexpr unsigned AlignRight = 0x0080;
constexpr unsigned NoTabStop = 0x0100;
constexpr unsigned Multiline = 0x0200;
constexpr unsigned Sunken = 0x0400; // static with a sunken frame
// A static text that labels no single field (a column heading, a joining word): the field after
// it is not its buddy.
constexpr unsigned NotALabel = 0x0800;
} // namespace ctlflag

namespace dlgstyle {
constexpr unsigned SysMenu = 0x0001;
constexpr unsigned MinimizeBox = 0x0002;
constexpr unsigned ModalFrame = 0x0004;
constexpr unsigned Child = 0x0008; // a property page: no frame of its own
} // namespace dlgstyle

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
    int id; // IDC_STATIC (-1) for controls nobody addresses
    ControlKind kind;
    QString text;
    int x, y, cx, cy; // dialog units
    unsigned flags = 0;
};

struct DialogTemplate {
    int id;
    QString caption;
    QString fontFace; // e.g. "Times New Roman"; fontconfig maps it to a metric-compatible face
    int fontPointSize;
    int cx, cy; // dialog units
    unsigned style;
    std::vector<ControlTemplate> controls;

    const ControlTemplate* Find(int controlId) const;
};

// Dialog base units of a font: average character width and character height in pixels,
// computed as the classic desktop does (average over A..Z a..z, rounded).
struct DialogBaseUnits {
    int cx;
    int cy;
};
QFont MakeDialogFont(const QString& face, int pointSize);
DialogBaseUnits GetDialogBaseUnits(const QFont& font);
int DluToPixelsX(const DialogBaseUnits& units, int dlu);
int DluToPixelsY(const DialogBaseUnits& units, int dlu);

// The image at path; on a screen of device pixel ratio above 1, its twice-as-large form
// beside it (name@2x.png, device pixel ratio 2) where there is one.
QPixmap LoadBitmap(const QString& path, qreal devicePixelRatio);

// The icon in the image file at path, read when a size of it is first asked for: a window
// icon that the platform never draws (offscreen) is never decoded.
QIcon LoadIconFile(const QString& path);

class CWnd;
struct BuiltControl {
    int id;
    ControlKind kind;
    QWidget* widget;
};
// Builds every control of the template as a child of parent, at its pixel position, in
// template order (which is the tab order). Returns the controls in the same order. A label
// right before a field (edit, list, address, progress bar) is that field's buddy, so that
// assistive technology reports the pair as labelled-by / label-for, and names the field.
std::vector<BuiltControl> BuildDialogControls(const DialogTemplate& tmpl, QWidget* parent);
