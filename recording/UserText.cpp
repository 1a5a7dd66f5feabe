/*
 * Looks up a translation and fills in its numbered places, copying everything else byte by byte.
 */
#include "recording/UserText.h"

#include <QCoreApplication>

std::string UserText(const char *context, const char *source, const std::vector<std::string> &args)
{
    const std::string text = QCoreApplication::translate(context, source).toStdString();
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "%1" gives 0, so args[0]; a character below '1' wraps to a huge number and, like a final
        // '%', fails the test below and stays as text.
        const size_t n = i + 1 < text.size() ? size_t(text[i + 1] - '1') : args.size();
        if (text[i] == '%' && n < args.size() && n < 9) {
            out += args[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
