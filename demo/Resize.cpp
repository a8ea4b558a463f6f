/*
 * Rescales a form's controls whenever the form changes size. setForm stores the design sizes and
 * has Refresh record each control's geometry and font; from then on an event filter passes resize
 * events to formResized, which may first correct the form's own size and then scales the controls.
 * Geometry and fonts are computed from the recorded design values, so rounding does not build up
 * over many resizes; header columns instead scale from their current widths. Resize flags live in
 * the records, so set them after setForm or Refresh.
 */
#include "demo/Resize.h"

#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "platform/component/Error.h"

namespace demo {
namespace {

constexpr std::int32_t kControlNotFound = platform::kObjectErrorBase + 513;

// Set while an instance changes its form's size itself, so that it does not answer its own change.
thread_local bool busy = false;

int pixels(float value) {
    return static_cast<int>(std::lround(value));
}

QSize innerSize(const QWidget& form) {
    if (const auto* window = qobject_cast<const QMainWindow*>(&form);
        window && window->centralWidget()) {
        // In a main window the controls sit on the central widget, whose size leaves out menu,
        // tool and status bars.
        return window->centralWidget()->size();
    }
    return form.size();
}

QSize outerSize(const QWidget& form) {
    return form.frameGeometry().size();
}

void setOuterSize(QWidget& form, int width, int height) {
    // resize() takes the size without the frame, so the frame's share is subtracted. If the frame
    // adds 10 by 30, an outer size of 400 by 300 becomes resize(390, 270).
    const QSize frame = outerSize(form) - form.size();
    form.resize(width - frame.width(), height - frame.height());
}

// Plain containers hold controls of the form; other widgets' children are their own parts.
bool holdsControls(const QWidget& w) {
    // Compares the exact class, not inheritance. A QLabel is a QFrame by inheritance but is not
    // entered, nor is a subclass with its own meta-object.
    const QMetaObject* type = w.metaObject();
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject ||
           type == &QGroupBox::staticMetaObject;
}

bool placedByLayout(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(&w) >= 0;
}

QHeaderView* columnHeader(QWidget& w) {
    if (auto* tree = qobject_cast<QTreeView*>(&w)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(&w)) return table->horizontalHeader();
    return nullptr;
}

}  // namespace

Resize::Resize(QObject* parent) : QObject(parent) {}

void Resize::setForm(QWidget* form) {
    if (form_) form_->removeEventFilter(this);
    form_ = form;
    if (!form_) {
        records_.clear();
        return;
    }
    designOuter_ = outerSize(*form_);
    designInner_ = innerSize(*form_);
    lastInner_ = designInner_;
    // formResized swallows the next resize event. For a form attached before it is shown, that is
    // the one Qt delivers on showing, not a change by the user.
    skipNextResize_ = true;
    form_->installEventFilter(this);
    Refresh();
}

void Resize::Refresh() {
    // Records are rebuilt from scratch, so flags set on earlier ones are lost. The design sizes
    // stay as setForm took them, so call this while the form still has its design size; otherwise
    // the new geometry is scaled against the wrong base.
    records_.clear();
    if (!form_) return;
    // A lambda cannot name itself, so it receives itself as self in order to recurse.
    const auto collect = [this](const auto& self, QWidget& parent) -> void {
        for (QObject* child : parent.children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow()) continue;
            // A layout would overwrite geometry set here, so widgets it places are not recorded.
            // Their children are still visited below, since those may be placed freely.
            if (!placedByLayout(*w)) {
                const QRect g = w->geometry();
                const QFont f = w->font();
                ControlRecord r;
                r.control = w;
                r.top = static_cast<float>(g.y());
                r.left = static_cast<float>(g.x());
                r.height = static_cast<float>(g.height());
                r.width = static_cast<float>(g.width());
                // Qt reports a point size of -1 for a font sized in pixels. The unit is remembered
                // so that scale() sets the size back in the same one.
                r.fontInPixels = f.pointSizeF() <= 0;
                r.fontSize = static_cast<float>(r.fontInPixels ? f.pixelSize() : f.pointSizeF());
                records_.push_back(r);
            }
            if (holdsControls(*w)) self(self, *w);
        }
    };
    QWidget* root = form_;
    if (auto* window = qobject_cast<QMainWindow*>(root); window && window->centralWidget()) {
        root = window->centralWidget();
    }
    collect(collect, *root);
}

bool Resize::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::Resize) formResized();
    // The event is observed, not consumed, so the form still handles it.
    return false;
}

void Resize::formResized() {
    // keepRatio and enforceLimits resize the form, which can send another resize event while this
    // one is being handled. That inner event is dropped, and the corrected size is read below.
    if (busy) return;
    if (std::exchange(skipNextResize_, false)) return;
    const Qt::WindowStates state = form_->windowState();
    // The window system dictates the size in these states, so it is not corrected, but the
    // controls are still scaled to it.
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        if (keepRatio_) keepRatio();
        enforceLimits();
    }
    const QSize inner = innerSize(*form_);
    if (designInner_.width() <= 0 || designInner_.height() <= 0) return;
    // Ratios are relative to the design: 400 by 300 grown to 600 by 300 gives rx 1.5 and ry 1.0.
    const float rx = static_cast<float>(inner.width()) / static_cast<float>(designInner_.width());
    const float ry = static_cast<float>(inner.height()) / static_cast<float>(designInner_.height());
    // Column widths are read live, including what the user dragged, so they need the change since
    // the last resize rather than since the design.
    const float columnRatio = lastInner_.width() > 0 ? static_cast<float>(inner.width()) /
                                                           static_cast<float>(lastInner_.width())
                                                     : 1.0f;
    for (const ControlRecord& r : records_) scale(r, rx, ry, columnRatio);
    lastInner_ = inner;
}

// Follows the side the user moved more; the other one keeps the design ratio.
void Resize::keepRatio() {
    if (designOuter_.width() <= 0 || designOuter_.height() <= 0) return;
    const QSize inner = innerSize(*form_);
    const QSize outer = outerSize(*form_);
    const int dw = std::abs(inner.width() - lastInner_.width());
    const int dh = std::abs(inner.height() - lastInner_.height());
    const float ratio =
        static_cast<float>(designOuter_.width()) / static_cast<float>(designOuter_.height());
    busy = true;
    // A tie goes to the height. With a 400 by 300 design, dragging the height to 450 at width 400
    // sets the width to 600.
    if (dh >= dw) {
        setOuterSize(*form_, pixels(ratio * static_cast<float>(outer.height())), outer.height());
    } else {
        setOuterSize(*form_, outer.width(), pixels(static_cast<float>(outer.width()) / ratio));
    }
    busy = false;
}

void Resize::enforceLimits() {
    const auto limit = [this](float value, bool isHeight, bool isMinimum) {
        // Zero or less means no limit.
        if (value <= 0) return;
        const QSize outer = outerSize(*form_);
        const int current = isHeight ? outer.height() : outer.width();
        const int wanted = pixels(value);
        if (isMinimum ? current >= wanted : current <= wanted) return;
        busy = true;
        setOuterSize(*form_, isHeight ? outer.width() : wanted, isHeight ? wanted : outer.height());
        busy = false;
    };
    // Each call measures the form again, so the order decides conflicts: maximums come last and
    // win over minimums. These run after keepRatio, so a limit may break the design ratio.
    limit(minFormHeight_, true, true);
    limit(minFormWidth_, false, true);
    limit(maxFormHeight_, true, false);
    limit(maxFormWidth_, false, false);
}

// A control whose width (height) does not follow keeps it, and its centre moves in proportion
// once the form is larger than designed.
void Resize::scale(const ControlRecord& r, float rx, float ry, float columnRatio) const {
    QWidget* w = r.control;
    if (!w) return;
    const QSize outer = outerSize(*form_);
    float left = rx * r.left;
    float width = r.width;
    if (r.resizeWidth) {
        width = rx * r.width;
    } else if (outer.width() > designOuter_.width()) {
        // With left 100, width 80 and rx 1.5, left becomes 150 plus 20, which is 170. The centre
        // is then 210, 1.5 times the designed 140.
        left += (rx * r.width - r.width) / 2;
    }
    float top = ry * r.top;
    float height = r.height;
    if (r.resizeHeight) {
        height = ry * r.height;
    } else if (outer.height() > designOuter_.height()) {
        top += (ry * r.height - r.height) / 2;
    }
    w->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));

    if (r.resizeWidth) {
        if (QHeaderView* header = columnHeader(*w)) {
            for (int i = 0; i < header->count(); ++i) {
                header->resizeSection(
                    i, pixels(static_cast<float>(header->sectionSize(i)) * columnRatio));
            }
        }
    }
    if (r.resizeFont && r.fontSize > 0) {
        // The smaller ratio keeps text from outgrowing the tighter direction: 8 points at rx 1.5
        // and ry 1.2 becomes 9.6.
        const float size = std::min(rx, ry) * r.fontSize;
        if (size > 0) {
            QFont f = w->font();
            if (r.fontInPixels) {
                // Qt does not accept a pixel size below 1.
                f.setPixelSize(std::max(1, pixels(size)));
            } else {
                f.setPointSizeF(size);
            }
            w->setFont(f);
        }
    }
}

const Resize::ControlRecord& Resize::record(const QWidget* control) const {
    const auto found =
        std::find_if(records_.begin(), records_.end(),
                     [control](const ControlRecord& r) { return r.control == control; });
    // The null test comes first because a null argument could otherwise match a record whose own
    // control is null.
    if (!control || found == records_.end()) {
        throw platform::Error(kControlNotFound, u"Control not found", u"Resize");
    }
    return *found;
}

Resize::ControlRecord& Resize::record(const QWidget* control) {
    // as_const selects the const overload, without which this would call itself. Casting const
    // away is valid because this object is not const here. The reference lasts until records_ is
    // rebuilt.
    return const_cast<ControlRecord&>(std::as_const(*this).record(control));
}

bool Resize::ResizeControlWidth(const QWidget* c) const {
    return record(c).resizeWidth;
}
void Resize::setResizeControlWidth(const QWidget* c, bool v) {
    // Takes effect at the next resize; nothing moves now. As with the other per-control accessors,
    // a widget without a record raises the error from record().
    record(c).resizeWidth = v;
}
bool Resize::ResizeControlHeight(const QWidget* c) const {
    return record(c).resizeHeight;
}
void Resize::setResizeControlHeight(const QWidget* c, bool v) {
    record(c).resizeHeight = v;
}
bool Resize::ResizeControlFont(const QWidget* c) const {
    return record(c).resizeFont;
}
void Resize::setResizeControlFont(const QWidget* c, bool v) {
    record(c).resizeFont = v;
}

void Resize::setResizeAllControls(bool value) {
    // Covers just the controls recorded so far; a later Refresh starts again with new records.
    for (ControlRecord& r : records_) r.resizeWidth = r.resizeHeight = r.resizeFont = value;
}

void Resize::setResizeAllFonts(bool value) {
    for (ControlRecord& r : records_) r.resizeFont = value;
}

}  // namespace demo
