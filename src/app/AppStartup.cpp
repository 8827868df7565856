#include "app/AppStartup.h"

#include "app/VantorelProApp.h"
#include "platform/FileSizeLimit.h"
#include "platform/ProgramIdentity.h"
#include "platform/drawing/Fonts.h"
#include "platform/drawing/Symbols.h"
#include "ui/common/SelectionInk.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace appstartup
{

void prepareProcess()
{
    // A save past the file-size limit fails and is reported; the signal would end the program.
    filesizelimit::failWritesInsteadOfEnding();
    // Without TZ the C library looks at /etc/localtime again on every local-time conversion, which
    // makes sorting thousands of events by date several times slower. Naming the same file keeps
    // the zone the system uses and reads it once.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

void prepareApplication()
{
    programidentity::apply();
    QApplication::setApplicationVersion(VantorelProApp::version());
    QApplication::setDesktopFileName(QStringLiteral("vantorel-pro"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Symbols::namedImage(u"logo_app", 4.0))));
    // The overlays' fonts are read from disk here, once, not by whichever thread draws first.
    Fonts::load();
    // Selected rows' text reads on the desktop's selection colour, whatever the desktop pairs.
    new SelectionInk(qApp);
}

} // namespace appstartup
