#include "WinApp.h"

#include <QApplication>

int AfxWinMain(CWinApp& app)
{
    if (app.InitInstance())
        QApplication::exec();
    return app.ExitInstance();
}
