/*
 * A stand-in for libnuxkerm.so that records each call, with its arguments,
 * as one line in the file FAKE_NUXKERM_LOG names, and answers as scripted:
 *   FAKE_NUXKERM_SENDFILE  results of the successive KERMSENDFILE calls,
 *                          e.g. "1,0" (1 for every call past the list)
 *   FAKE_NUXKERM_SETTINGS  50 hex digits: the record COMMSETTINGS hands
 *                          back (unchanged without it)
 *   FAKE_NUXKERM_RESULT    what KERMSERVER leaves in NUXKERM_RESULT
 * KERMSERVER also records the transfer variables the program set, when it
 * set any.
 * KERMSETCOMM also records the device variable of the port the record
 * selects, as the program left it for the library.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuxkerm.h"

static void Record(const char *Format, ...)
{
    const char *Path = getenv("FAKE_NUXKERM_LOG");
    FILE *Log;
    va_list Args;
    if (Path == NULL || (Log = fopen(Path, "a")) == NULL)
        return;
    va_start(Args, Format);
    vfprintf(Log, Format, Args);
    va_end(Args);
    fputc('\n', Log);
    fclose(Log);
}

static void ToHex(const DCB *Settings, char Text[2 * sizeof(DCB) + 1])
{
    const unsigned char *Bytes = (const unsigned char *)Settings;
    size_t I;
    for (I = 0; I < sizeof(DCB); ++I)
        sprintf(Text + 2 * I, "%02x", Bytes[I]);
}

static const char *PortVariable(uint8_t Id)
{
    static const char *const Names[] = {"NUXKERM_COM1", "NUXKERM_COM2", "NUXKERM_COM3",
                                        "NUXKERM_COM4", "NUXKERM_LPT1", "NUXKERM_LPT2"};
    if (Id <= 3)
        return Names[Id];
    if (Id == 0x80 || Id == 0x81)
        return Names[4 + Id - 0x80];
    return "NUXKERM_NONE";
}

NUXKERM_API int16_t WEP(int16_t ExitType)
{
    Record("WEP %d", ExitType);
    return 1;
}

NUXKERM_API void COMMSETTINGS(DCB *Settings)
{
    char Text[2 * sizeof(DCB) + 1];
    const char *Answer = getenv("FAKE_NUXKERM_SETTINGS");
    ToHex(Settings, Text);
    Record("COMMSETTINGS %s", Text);
    if (Answer != NULL && strlen(Answer) == 2 * sizeof(DCB)) {
        unsigned char *Bytes = (unsigned char *)Settings;
        size_t I;
        for (I = 0; I < sizeof(DCB); ++I) {
            unsigned Byte = 0;
            sscanf(Answer + 2 * I, "%2x", &Byte);
            Bytes[I] = (unsigned char)Byte;
        }
    }
}

NUXKERM_API void KERMSETCOMM(const DCB *Settings)
{
    char Text[2 * sizeof(DCB) + 1];
    const char *Variable = PortVariable(Settings->Id);
    const char *Device = getenv(Variable);
    ToHex(Settings, Text);
    Record("KERMSETCOMM %s %s=%s", Text, Variable, Device != NULL ? Device : "");
}

#ifndef FAKE_NUXKERM_NO_SERVER
NUXKERM_API void KERMSERVER(void)
{
    static const char *const Names[] = {"NUXKERM_GIVE_UP", "NUXKERM_FACE", "NUXKERM_LOG"};
    char Line[1024] = "KERMSERVER";
    const char *Result = getenv("FAKE_NUXKERM_RESULT");
    size_t I;
    for (I = 0; I < sizeof Names / sizeof Names[0]; ++I) {
        const char *Value = getenv(Names[I]);
        if (Value != NULL)
            snprintf(Line + strlen(Line), sizeof Line - strlen(Line), " %s=%s", Names[I], Value);
    }
    Record("%s", Line);
    if (Result != NULL)
        setenv("NUXKERM_RESULT", Result, 1);
}
#endif

NUXKERM_API uint8_t KERMSENDFILE(const char *Path)
{
    static int Calls;
    const char *Script = getenv("FAKE_NUXKERM_SENDFILE");
    uint8_t Result = 1;
    int Index = 0;
    Record("KERMSENDFILE %s", Path);
    /* The Calls-th entry of the comma-separated list, when there is one. */
    while (Script != NULL && *Script != '\0') {
        if (Index == Calls) {
            Result = (uint8_t)atoi(Script);
            break;
        }
        Script = strchr(Script, ',');
        if (Script != NULL)
            ++Script;
        ++Index;
    }
    ++Calls;
    return Result;
}

NUXKERM_API void KERMSENDDONE(void) { Record("KERMSENDDONE"); }

NUXKERM_API void KERMSETPARENTWND(NUXKERM_WINDOW Wnd) { Record("KERMSETPARENTWND %lu", (unsigned long)Wnd); }
