#pragma once

#include <QPixmap>
#include <QWidget>

namespace skiffline {

// A control's face in a Qt host's window: a fixed 20 x 20 picture (300 twips at 15 twips per
// pixel) that keeps its size whatever the host's layout asks for.
class ControlForm final : public QWidget {
public:
    enum class Face { Sending, Receiving };
    static constexpr int kSide = 20;

    ControlForm(Face face, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Face face_;
    QPixmap picture_;
};

}  // namespace skiffline
