/*
 * Keeps a list linked through the records' own next fields: nothing is allocated or copied, so a
 * record must live as long as lookups go on.
 */
#include "encoder/InputFormat.h"

#include <cstring>

namespace {
TInputFormat *g_first = nullptr;
}

void AddAdditionalInputFormat(TInputFormat *fmt)
{
    if (!fmt)
        return;
    // Pointing at the link instead of the record lets an empty list and a longer one be extended
    // alike.
    TInputFormat **link = &g_first;
    while (*link) {
        if (*link == fmt)
            return;
        link = &(*link)->next;
    }
    fmt->next = nullptr;
    *link = fmt;
}

const TInputFormat *FindAdditionalInputFormat(const char *name)
{
    if (!name)
        return nullptr;
    for (const TInputFormat *f = g_first; f; f = f->next)
        if (f->name && std::strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

const TInputFormat *FirstAdditionalInputFormat()
{
    return g_first;
}
