// Every message box of the program goes through ShowMessage: a modal box with
// an OK button and the title "Kestrova". Tests install a handler to collect
// the texts instead of blocking on a real box.
#pragma once

#include <functional>

#include <QString>

class QWidget;

using MessageHandler = std::function<void(QWidget *parent, const QString &text)>;

void ShowMessage(const QString &text, QWidget *parent = nullptr);
// Replaces the routine that shows the boxes; an empty handler restores the real one.
void SetMessageHandler(MessageHandler handler);
// From here on messages only go to the log: the program is ending on a
// signal or with the session, and no box may hold it up.
void SuppressMessageBoxes();
