#include "ui/Forms.h"

#include <QGuiApplication>
#include <QScreen>

#include "state/SharedState.h"
#include "ui/AboutDialog.h"
#include "ui/CountdownWindow.h"
#include "ui/Language.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PreviewWindow.h"
#include "ui/RegionOverlay.h"
#include "ui/WatermarkDialog.h"

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;
TForm4 *Form4 = nullptr;
TForm5 *Form5 = nullptr;
TForm6 *Form6 = nullptr;

static void InitResources()
{
    // The pictures are compiled into this static library; make sure the
    // linker keeps them.
    Q_INIT_RESOURCE(resources);
}

void CreateForms()
{
    InitResources();
    new TForm1();
    new TForm2();
    Form2->OnShownChanged = [](bool shown) {
        if (Form1)
            Form1->PreviewShownChanged(shown);
    };
    new TForm3();
    new TForm4();
    new TForm5(Form1);
    new TForm6(Form1);

    // A signal during start-up (while a start-up box was open) has closed
    // the main window already: the program ends without showing it.
    if (pub::AppClosing)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = Form1->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        Form1->move(r.topLeft());
    }
    Form1->show();
}

void DestroyForms()
{
    delete Form6;
    Form6 = nullptr;
    // After the watermark window's keys: the language's key comes last.
    std::string error;
    if (!language::SaveSetting(&error))
        ShowMessage(QString::fromStdString(error));
    delete Form5;
    Form5 = nullptr;
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
