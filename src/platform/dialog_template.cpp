#include "platform/dialog_template.h"

#include "platform/accessible_list.h"
#include "platform/edit_validator.h"
#include "platform/font_warmup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

const ControlTemplate* DialogTemplate::Find(int controlId) const {
    for (const ControlTemplate& control : controls) {
        if (control.id == controlId)
            return &control;
    }
    return nullptr;
}

namespace {

// a * b / c rounded half away from zero, as the classic desktop scales its units.
int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    long long llProduct = static_cast<long long>(a) * b;
    long long llHalf = (c < 0 ? -c : c) / 2;
    bool bNegative = (llProduct < 0) != (c < 0);
    long long llAbs = (llProduct < 0 ? -llProduct : llProduct) + llHalf;
    long long llResult = llAbs / (c < 0 ? -c : c);
    return static_cast<int>(bNegative ? -llResult : llResult);
}

QString StripAmpersands(const QString& text) {
    QString strOut;
    strOut.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                strOut += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        strOut += text[i];
    }
    return strOut;
}

// A group box as the classic desktop draws it: an etched frame whose top line runs through
// the middle of the title, so that controls placed just below the title (a radio button
// two dialog units lower) sit inside the frame instead of on its line.
class CGroupFrame : public QGroupBox {
public:
    CGroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

    // Where the title is drawn, in the frame's coordinates.
    QRect TitleRect() const {
        const QFontMetrics metrics(font());
        const int nGap = std::max(2, metrics.averageCharWidth() / 2);
        return QRect(metrics.averageCharWidth(), 0,
                     metrics.horizontalAdvance(StripAmpersands(title())) + 2 * nGap,
                     metrics.height());
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QString strTitle = StripAmpersands(title());
        const int nTop = strTitle.isEmpty() ? 0 : metrics.height() / 2;
        const QRect frame = rect().adjusted(0, nTop, -1, -1);
        // Shadow, then light one pixel in: the etched edge.
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
        if (strTitle.isEmpty())
            return;
        const QRect textRect = TitleRect();
        painter.fillRect(textRect, palette().color(backgroundRole()));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, strTitle);
    }
};

// A frame's title as a label for the field in the frame that has no label of its own (a path
// or an address under its frame's title), so that assistive technology relates the two. It
// lies over the title the frame draws and paints nothing itself.
class CFrameTitle : public QLabel {
public:
    CFrameTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {}
};

// A push button whose text wraps onto as many lines as its height allows, as a multi-line
// button does; its text stays the one given (no line breaks put into it).
class CMultilineButton : public QPushButton {
public:
    CMultilineButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString strText = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect contents =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(contents, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                         strText);
    }
};

// Points a reader at an image file of ours in the format its suffix names. Without a format
// (or with content detection on) Qt asks every image plugin whether it reads the file, which
// loads all of them and the libraries they link: most of a start-up's image cost.
void OpenImage(QImageReader* reader, const QString& path) {
    const qsizetype nDot = path.lastIndexOf(QLatin1Char('.'));
    if (nDot > path.lastIndexOf(QLatin1Char('/')))
        reader->setFormat(path.mid(nDot + 1).toLatin1().toLower());
    reader->setAutoDetectImageFormat(false);
    reader->setFileName(path);
}

QImage ReadImageFile(const QString& path) {
    QImageReader reader;
    OpenImage(&reader, path);
    return reader.read();
}

// Holds the file name and reads the file into a pixmap icon on first use.
class CIconFileEngine : public QIconEngine {
public:
    explicit CIconFileEngine(const QString& path) : m_strPath(path) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        Icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        Icon().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    // Asked when the icon is set on a window: the file's header answers it without decoding.
    bool isNull() override {
        if (m_bRead)
            return m_icon.isNull();
        QImageReader reader;
        OpenImage(&reader, m_strPath);
        return !reader.canRead();
    }
    QString key() const override { return QStringLiteral("CIconFileEngine"); }
    QIconEngine* clone() const override { return new CIconFileEngine(*this); }

private:
    QIcon& Icon() {
        if (!m_bRead) {
            m_bRead = true;
            const QImage image = ReadImageFile(m_strPath);
            if (!image.isNull())
                m_icon.addPixmap(QPixmap::fromImage(image));
        }
        return m_icon;
    }
    QString m_strPath;
    bool m_bRead = false;
    QIcon m_icon;
};

Qt::Alignment TextAlignment(unsigned flags) {
    if (flags & ctlflag::AlignCenter)
        return Qt::AlignHCenter;
    if (flags & ctlflag::AlignRight)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent) {
    if (control.flags & ctlflag::Multiline) {
        auto* plain = new QPlainTextEdit(parent);
        plain->setPlainText(control.text);
        plain->setReadOnly(control.flags & ctlflag::ReadOnly);
        return plain;
    }
    auto* edit = new QLineEdit(parent);
    auto kind = (control.flags & ctlflag::Number) ? CEditValidator::Kind::Digits
                                                  : CEditValidator::Kind::Any;
    edit->setValidator(new CEditValidator(edit, kind));
    edit->setText(control.text);
    edit->setAlignment(TextAlignment(control.flags) | Qt::AlignVCenter);
    edit->setReadOnly(control.flags & ctlflag::ReadOnly);
    if (control.flags & ctlflag::Password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QString WrapAtBlanks(const QString& text, const QFontMetrics& metrics, int width) {
    QString strWrapped;
    QString strLine;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString strTry = strLine.isEmpty() ? word : strLine + QLatin1Char(' ') + word;
        if (!strLine.isEmpty() && metrics.horizontalAdvance(strTry) > width) {
            strWrapped += strLine + QLatin1Char('\n');
            strLine = word;
        } else {
            strLine = strTry;
        }
    }
    return strWrapped + strLine;
}

// bitmap: the image of a Bitmap control, read beforehand.
QWidget* MakeControl(const ControlTemplate& control, QWidget* parent, const QRect& rect,
                     QPixmap bitmap) {
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        QPushButton* button = (control.flags & ctlflag::Multiline)
                                  ? new CMultilineButton(control.text, parent)
                                  : new QPushButton(control.text, parent);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::Edit:
        return MakeEdit(control, parent);
    case ControlKind::Static: {
        // Plain text: labels show names that came from the network.
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(control.text);
        label->setAlignment(TextAlignment(control.flags) | Qt::AlignTop);
        label->setWordWrap(true);
        if (control.flags & ctlflag::Sunken)
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return label;
    }
    case ControlKind::GroupBox:
        return new CGroupFrame(control.text, parent);
    case ControlKind::CheckBox: {
        auto* check = new QCheckBox(control.text, parent);
        if (control.flags & ctlflag::Multiline) {
            // A check box does not wrap by itself: break the text at blanks to the width
            // beside the box; the name stays the text on one line.
            const int nIndicator = check->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                   check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
            check->setText(WrapAtBlanks(control.text, check->fontMetrics(),
                                        std::max(1, rect.width() - nIndicator)));
            check->setAccessibleName(control.text);
        }
        return check;
    }
    case ControlKind::RadioButton: {
        // Exclusivity follows the template's groups: the QButtonGroup each radio joins below
        // takes precedence over the parent widget. Auto-exclusion stays on, so that assistive
        // technology reports a radio button rather than a check box.
        return new QRadioButton(control.text, parent);
    }
    case ControlKind::ComboList: {
        InstallAccessibleLists();
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        return combo;
    }
    case ControlKind::ListView: {
        auto* table = new QTableWidget(parent);
        table->verticalHeader()->setVisible(false);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return table;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::Bitmap: {
        auto* label = new QLabel(parent);
        QPixmap pixmap = std::move(bitmap);
        if (pixmap.isNull())
            return label;
        // An image drawn for its place and the screen's pixels is shown as it is; any other is
        // fitted once, here, to the screen's pixels (a scale of 1.5 takes the @2x image down,
        // rather than the plain one up), so that nothing is stretched when painted.
        const qreal ratio = std::max<qreal>(1.0, parent->devicePixelRatioF());
        if (pixmap.deviceIndependentSize().toSize() != rect.size() ||
            !qFuzzyCompare(pixmap.devicePixelRatio(), ratio)) {
            pixmap.setDevicePixelRatio(1.0);
            pixmap = pixmap.scaled((QSizeF(rect.size()) * ratio).toSize(), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        label->setPixmap(pixmap);
        return label;
    }
    case ControlKind::IpAddress: {
        // One line edit with a validator for the dotted form: the text stays exactly what was
        // typed ("10.1.2.3"), unlike an input mask, which pads every group.
        auto* edit = new QLineEdit(parent);
        auto* pValidator = new CEditValidator(edit, CEditValidator::Kind::Ipv4);
        pValidator->SetMaxChars(15);
        edit->setValidator(pValidator);
        edit->setText(control.text);
        return edit;
    }
    case ControlKind::Tab:
        return new QTabWidget(parent);
    }
    return new QWidget(parent);
}

bool TakesLabelName(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::ComboList ||
           kind == ControlKind::IpAddress || kind == ControlKind::Progress ||
           kind == ControlKind::ListView;
}

} // namespace

QFont MakeDialogFont(const QString& face, int pointSize) {
    QFont font(face);
    font.setPixelSize(std::max(1, MulDiv(pointSize, 96, 72)));
    return font;
}

DialogBaseUnits GetDialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int nWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{((nWidth / 26) + 1) / 2, metrics.height()};
}

int DluToPixelsX(const DialogBaseUnits& units, int dlu) {
    return MulDiv(dlu, units.cx, 4);
}

int DluToPixelsY(const DialogBaseUnits& units, int dlu) {
    return MulDiv(dlu, units.cy, 8);
}

QPixmap LoadBitmap(const QString& path, qreal devicePixelRatio) {
    if (devicePixelRatio > 1.0) {
        const qsizetype nDot = path.lastIndexOf(QLatin1Char('.'));
        const QString strDouble = nDot > path.lastIndexOf(QLatin1Char('/'))
                                      ? path.left(nDot) + QStringLiteral("@2x") + path.mid(nDot)
                                      : path + QStringLiteral("@2x");
        if (QFile::exists(strDouble)) {
            QPixmap pixmap = QPixmap::fromImage(ReadImageFile(strDouble));
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return QPixmap::fromImage(ReadImageFile(path));
}

QIcon LoadIconFile(const QString& path) {
    return QIcon(new CIconFileEngine(path));
}

std::vector<BuiltControl> BuildDialogControls(const DialogTemplate& tmpl, QWidget* parent) {
    std::vector<BuiltControl> built;
    if (!parent)
        return built;
    // Images need no font: they are read while the font configuration may still be loading.
    std::vector<QPixmap> bitmaps;
    for (const ControlTemplate& control : tmpl.controls) {
        if (control.kind == ControlKind::Bitmap)
            bitmaps.push_back(LoadBitmap(control.text, parent->devicePixelRatioF()));
    }
    auto nextBitmap = bitmaps.begin();
    FinishFontWarmUp();
    if (!tmpl.fontFace.isEmpty())
        parent->setFont(MakeDialogFont(tmpl.fontFace, tmpl.fontPointSize));
    DialogBaseUnits units = GetDialogBaseUnits(parent->font());

    QButtonGroup* pRadioGroup = nullptr;
    QLabel* pMnemonicLabel = nullptr;    // a label with an & waits for the control it names
    QLabel* pFieldLabel = nullptr;       // the label right before, for a field to take as buddy
    CGroupFrame* pTitledFrame = nullptr; // a frame with no label inside it yet
    QString strLastLabel;
    QString strLastGroupTitle;
    std::vector<QWidget*> groupBoxes;
    built.reserve(tmpl.controls.size());

    for (const ControlTemplate& control : tmpl.controls) {
        QRect rect(DluToPixelsX(units, control.x), DluToPixelsY(units, control.y),
                   DluToPixelsX(units, control.cx), DluToPixelsY(units, control.cy));
        QWidget* w = MakeControl(control, parent, rect,
                                 control.kind == ControlKind::Bitmap ? *nextBitmap++ : QPixmap());
        if (control.kind == ControlKind::ComboList) {
            // The template height includes the dropped-down list.
            rect.setHeight(std::min(rect.height(), w->sizeHint().height()));
        }
        w->setGeometry(rect);
        w->setObjectName(QStringLiteral("ctl_%1").arg(control.id));
        w->setProperty("qvl_ctl_id", control.id);

        if (control.flags & ctlflag::Group)
            pRadioGroup = nullptr;
        if (control.kind == ControlKind::RadioButton) {
            if (!pRadioGroup) {
                pRadioGroup = new QButtonGroup(parent);
                pRadioGroup->setExclusive(true);
            }
            pRadioGroup->addButton(static_cast<QRadioButton*>(w));
        }

        // Names for assistive technology.
        if (TakesLabelName(control.kind) && pFieldLabel) {
            pFieldLabel->setBuddy(w);
            if (pFieldLabel == pMnemonicLabel)
                pMnemonicLabel = nullptr;
        } else if (TakesLabelName(control.kind) && pTitledFrame &&
                   control.kind != ControlKind::ListView) {
            // (A table's accessible form reports no label relation: it keeps its name.)
            auto* pTitle = new CFrameTitle(StripAmpersands(pTitledFrame->title()), parent);
            pTitle->setGeometry(pTitledFrame->TitleRect().translated(pTitledFrame->pos()));
            pTitle->setBuddy(w);
            pTitledFrame = nullptr;
        }
        if (TakesLabelName(control.kind)) {
            QString strName = strLastLabel;
            if (strName.isEmpty() && control.kind == ControlKind::ListView)
                strName = strLastGroupTitle;
            if (!strName.isEmpty())
                w->setAccessibleName(strName);
        } else if (control.kind == ControlKind::Static && control.id != IDC_STATIC) {
            // A value display: its text is the name (Qt reads it live); the label before it
            // says what the value is.
            w->setAccessibleDescription(strLastLabel.isEmpty() ? QStringLiteral("Value")
                                                               : strLastLabel);
        }
        if (control.kind == ControlKind::Static && control.id == IDC_STATIC &&
            !control.text.isEmpty() && !(control.flags & ctlflag::NotALabel))
            strLastLabel = StripAmpersands(control.text);
        if (control.kind == ControlKind::GroupBox)
            strLastGroupTitle = StripAmpersands(control.text);
        if (control.kind == ControlKind::GroupBox)
            pTitledFrame = control.text.isEmpty() ? nullptr : static_cast<CGroupFrame*>(w);
        else if (control.kind == ControlKind::Static || TakesLabelName(control.kind))
            pTitledFrame = nullptr;
        // A disabled field with another in its place right after it (the address DHCP gives
        // beside the static one) leaves the label to that other.
        const bool bStandIn =
            TakesLabelName(control.kind) && pFieldLabel && (control.flags & ctlflag::Disabled) &&
            &control != &tmpl.controls.back() && (&control + 1)->kind == control.kind &&
            (&control + 1)->x == control.x && (&control + 1)->y == control.y;
        if (!bStandIn)
            pFieldLabel = (control.kind == ControlKind::Static && control.id == IDC_STATIC &&
                           !control.text.isEmpty() && !(control.flags & ctlflag::NotALabel))
                              ? static_cast<QLabel*>(w)
                              : nullptr;

        if (pMnemonicLabel && w->focusPolicy() != Qt::NoFocus) {
            pMnemonicLabel->setBuddy(w);
            pMnemonicLabel = nullptr;
        }
        if (control.kind == ControlKind::Static && control.text.contains(QLatin1Char('&')))
            pMnemonicLabel = static_cast<QLabel*>(w);

        if (control.flags & ctlflag::Disabled)
            w->setEnabled(false);
        if (control.flags & ctlflag::Hidden)
            w->hide();
        if ((control.flags & ctlflag::NoTabStop) && w->focusPolicy() != Qt::NoFocus)
            w->setFocusPolicy(Qt::ClickFocus);
        if (control.kind == ControlKind::GroupBox) {
            w->setFocusPolicy(Qt::NoFocus);
            groupBoxes.push_back(w);
        }
        built.push_back(BuiltControl{control.id, control.kind, w});
    }
    // Frames are drawn behind the controls they enclose.
    for (auto it = groupBoxes.rbegin(); it != groupBoxes.rend(); ++it)
        (*it)->lower();
    // Creation order is already the focus order; make it explicit for widgets that reorder.
    QWidget* pPrev = nullptr;
    for (const BuiltControl& control : built) {
        if (control.widget->focusPolicy() == Qt::NoFocus)
            continue;
        if (pPrev)
            QWidget::setTabOrder(pPrev, control.widget);
        pPrev = control.widget;
    }
    return built;
}
