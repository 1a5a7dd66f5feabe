/*
 * Swaps the program's translators when the language changes and links the choice to the settings
 * file. One shared state holds a translator for the windows' texts, one for Qt's own and the code
 * in effect; Apply changes it, SaveSetting writes its code back. Chinese is the source language,
 * so it loads only Qt's translation.
 */
#include "ui/Language.h"

#include <cstdio>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "state/Settings.h"
#include "state/SharedState.h"

namespace language {

namespace {

struct Translators {
    QTranslator own;  // the windows' texts
    QTranslator qt;   // Qt's own dialogs
    QString current = QString::fromLatin1(kChinese);
};

Translators &State()
{
    // Qt keeps just a pointer to an installed translator, so these must outlive every window that
    // uses them.
    static Translators translators;
    return translators;
}

void Install(QTranslator &translator, const QString &file, const QString &folder)
{
    if (translator.load(file, folder))
        QCoreApplication::installTranslator(&translator);
    else
        std::fprintf(stderr, "kestrova: the translation %s was not found in %s.\n", qPrintable(file),
                     qPrintable(folder));
}

}  // namespace

void Apply(const QString &code)
{
    Translators &t = State();
    QCoreApplication::removeTranslator(&t.own);
    QCoreApplication::removeTranslator(&t.qt);
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (code == QLatin1String(kEnglish)) {
        t.current = QString::fromLatin1(kEnglish);
        Install(t.own, QStringLiteral("kestrova_en"), QStringLiteral(":/translations"));
        Install(t.qt, QStringLiteral("qtbase_en"), qtFolder);
    } else {
        // An unknown code is recorded as Chinese, so SaveSetting writes one of the two known
        // codes.
        t.current = QString::fromLatin1(kChinese);
        Install(t.qt, QStringLiteral("qtbase_zh_CN"), qtFolder);
    }
}

QString Current()
{
    return State().current;
}

void LoadSetting()
{
    Apply(QString::fromStdString(settings::Load(settings::TSettingsPart::Language).Language));
}

bool SaveSetting(std::string *error)
{
    return settings::SaveLanguage(Current().toStdString(), error);
}

}  // namespace language
