// Program entry of the programmer's window: state, application, TForm1 (with FormCreate), TForm2, message loop.
#include "application.hpp"
#include "form1.hpp"
#include "form2.hpp"
#include "program_state.hpp"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdlib>

namespace {

// Ends the program once the window has been painted: the start-up benchmark times this.
class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    velmar::ProgramState state;
    // Only the first argument counts, as it was given (before the toolkit takes out its own options).
    const QString firstArgument = FirstArgument(argc, argv);

    QApplication app(argc, argv);
    PrepareApplication();

    TForm1 Form1(state, firstArgument);
    TForm2 Form2;

    ExitAfterFirstPaint exitAfterFirstPaint;
    if (std::getenv("VELMAR_EXIT_AFTER_FIRST_PAINT") != nullptr) {
        Form1.installEventFilter(&exitAfterFirstPaint);
    }
    Form1.ShowCentred();
    return QApplication::exec();
}
