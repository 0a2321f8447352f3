// TForm2: an empty form with the main window's font; no operation shows it.
#include "form2.hpp"

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    QFont form1Font(QStringLiteral("Liberation Sans"));
    form1Font.setPixelSize(11);
    setFont(form1Font);
    setGeometry(253, 115, 1305, 675);
}
