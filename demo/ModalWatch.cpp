#include "demo/ModalWatch.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace demo {

bool withModal(const std::function<void()>& step, const std::function<void(QWidget&)>& handle) {
    bool appeared = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll.stop();
        appeared = true;
        if (handle) handle(*modal);
        if (modal->isVisible()) modal->close();
    });
    poll.start();
    step();
    return appeared;
}

}  // namespace demo
