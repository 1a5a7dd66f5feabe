/*
 * Hands closures to the Qt event loop, dropping them when no application object exists.
 */
#include "recording/QtMainThreadInvoker.h"

#include <QCoreApplication>
#include <QMetaObject>

void TQtMainThreadInvoker::Post(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
