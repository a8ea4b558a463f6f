#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <vector>

namespace demo {

// Makes a form's controls follow the form's size: positions, sizes and font sizes scale with the
// form's inner size from what they were when the form was attached; the form can keep its
// design aspect ratio and stay within limits. No form of the program uses it; it is there for
// forms that want proportional resizing. Sizes are in pixels.
class Resize final : public QObject {
    Q_OBJECT

public:
    explicit Resize(QObject* parent = nullptr);

    // Attaches to the form: records its design sizes and its controls. The next resize of the
    // form changes nothing.
    void setForm(QWidget* form);

    float MaxFormWidth() const { return maxFormWidth_; }
    void setMaxFormWidth(float value) { maxFormWidth_ = value; }
    float MaxFormHeight() const { return maxFormHeight_; }
    void setMaxFormHeight(float value) { maxFormHeight_ = value; }
    float MinFormWidth() const { return minFormWidth_; }
    void setMinFormWidth(float value) { minFormWidth_ = value; }
    float MinFormHeight() const { return minFormHeight_; }
    void setMinFormHeight(float value) { minFormHeight_ = value; }
    bool KeepRatio() const { return keepRatio_; }
    void setKeepRatio(bool value) { keepRatio_ = value; }

    // Per control; a control that is not one of the form's fails with "Control not found".
    bool ResizeControlWidth(const QWidget* control) const;
    void setResizeControlWidth(const QWidget* control, bool value);
    bool ResizeControlHeight(const QWidget* control) const;
    void setResizeControlHeight(const QWidget* control, bool value);
    bool ResizeControlFont(const QWidget* control) const;
    void setResizeControlFont(const QWidget* control, bool value);
    void setResizeAllControls(bool value);
    void setResizeAllFonts(bool value);

    // Records the form's controls again, as they are now, with every flag on.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ControlRecord {
        QPointer<QWidget> control;
        float top = 0, left = 0, height = 0, width = 0;
        float fontSize = 0;  // points, or pixels when the font is sized in pixels
        bool fontInPixels = false;
        bool resizeWidth = true, resizeHeight = true, resizeFont = true;
    };

    void formResized();
    void keepRatio();
    void enforceLimits();
    void scale(const ControlRecord& r, float rx, float ry, float columnRatio) const;
    ControlRecord& record(const QWidget* control);
    const ControlRecord& record(const QWidget* control) const;

    QPointer<QWidget> form_;
    QSize designOuter_, designInner_, lastInner_;
    bool skipNextResize_ = false;
    bool keepRatio_ = false;
    float minFormHeight_ = 0, minFormWidth_ = 0, maxFormHeight_ = 0, maxFormWidth_ = 0;
    std::vector<ControlRecord> records_;
};

}  // namespace demo
