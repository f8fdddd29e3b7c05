/*
 * A stand-in for libnuxkerm.so that records each call, with its arguments,
 * as one line in the file FAKE_NUXKERM_LOG names, and answers as scripted:
 *   FAKE_NUXKERM_SENDFILE  results of the successive KERMSENDFILE calls,
 *                          e.g. "1,0" (1 for every call past the list)
 *   FAKE_NUXKERM_SETTINGS  50 hex digits: the record COMMSETTINGS hands
 *                          back (unchanged without it)
 *   FAKE_NUXKERM_RESULT    what nuxkerm_last_result says after a call
 *                          (done, failed, stopped or none; done without it)
 * KERMSERVER also records the transfer settings the program set through
 * the extensions, when it set any, under their variables' names.
 * KERMSETCOMM also records the device of the port the record selects: the
 * one the program set, else the environment's.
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

/* What the program set through the extensions; NULL when it set nothing. */
/* NUXKERM_GIVE_UP, NUXKERM_FACE, NUXKERM_LOG, NUXKERM_COLLISION, NUXKERM_HIDDEN, NUXKERM_PREFIXING */
static char *SetValues[6];
static char *SetDevices[6];

static void Keep(char **Slot, const char *Value)
{
    free(*Slot);
    *Slot = NULL;
    if (Value != NULL) {
        *Slot = malloc(strlen(Value) + 1);
        if (*Slot != NULL)
            strcpy(*Slot, Value);
    }
}

static int PortIndex(const char *Variable)
{
    static const char *const Names[] = {"NUXKERM_COM1", "NUXKERM_COM2", "NUXKERM_COM3",
                                        "NUXKERM_COM4", "NUXKERM_LPT1", "NUXKERM_LPT2"};
    int I;
    for (I = 0; I < 6; ++I)
        if (strcmp(Names[I], Variable) == 0)
            return I;
    return -1;
}

NUXKERM_API uint32_t nuxkerm_last_result(struct nuxkerm_result *Result, size_t Size)
{
    const char *Said = getenv("FAKE_NUXKERM_RESULT");
    struct nuxkerm_result R;
    memset(&R, 0, sizeof R);
    R.outcome = NUXKERM_RESULT_DONE;
    if (Said != NULL && strcmp(Said, "failed") == 0)
        R.outcome = NUXKERM_RESULT_FAILED;
    else if (Said != NULL && strcmp(Said, "stopped") == 0)
        R.outcome = NUXKERM_RESULT_STOPPED;
    else if (Said != NULL && strcmp(Said, "none") == 0)
        R.outcome = NUXKERM_RESULT_NONE;
    if (Result != NULL)
        memcpy(Result, &R, Size < sizeof R ? Size : sizeof R);
    return R.outcome;
}

NUXKERM_API int nuxkerm_set_give_up(long Seconds)
{
    char Text[32];
    snprintf(Text, sizeof Text, "%ld", Seconds);
    Keep(&SetValues[0], Seconds < 0 ? NULL : Text);
    return 1;
}

NUXKERM_API int nuxkerm_set_face(const char *Face)
{
    Keep(&SetValues[1], Face);
    return 1;
}

NUXKERM_API int nuxkerm_set_log(const char *Path)
{
    Keep(&SetValues[2], Path);
    return 1;
}

NUXKERM_API int nuxkerm_set_collision(const char *What)
{
    Keep(&SetValues[3], What);
    return 1;
}

NUXKERM_API int nuxkerm_set_prefixing(const char *How)
{
    Keep(&SetValues[5], How);
    return 1;
}

NUXKERM_API int nuxkerm_set_hidden(int Allow)
{
    Keep(&SetValues[4], Allow < 0 ? NULL : Allow ? "1" : "0");
    return 1;
}

NUXKERM_API int nuxkerm_set_device(const char *Port, const char *Path)
{
    char Variable[32];
    int Index;
    snprintf(Variable, sizeof Variable, "NUXKERM_%s", Port != NULL ? Port : "");
    Index = PortIndex(Variable);
    if (Index < 0)
        return 0;
    Keep(&SetDevices[Index], Path);
    return 1;
}

NUXKERM_API void KERMSETCOMM(const DCB *Settings)
{
    char Text[2 * sizeof(DCB) + 1];
    const char *Variable = PortVariable(Settings->Id);
    const int Index = PortIndex(Variable);
    const char *Device = Index >= 0 && SetDevices[Index] != NULL ? SetDevices[Index] : getenv(Variable);
    ToHex(Settings, Text);
    Record("KERMSETCOMM %s %s=%s", Text, Variable, Device != NULL ? Device : "");
}

#ifndef FAKE_NUXKERM_NO_SERVER
NUXKERM_API void KERMSERVER(void)
{
    static const char *const Names[] = {"NUXKERM_GIVE_UP", "NUXKERM_FACE", "NUXKERM_LOG", "NUXKERM_COLLISION",
                                        "NUXKERM_HIDDEN", "NUXKERM_PREFIXING"};
    char Line[1024] = "KERMSERVER";
    size_t I;
    for (I = 0; I < sizeof Names / sizeof Names[0]; ++I) {
        if (SetValues[I] != NULL)
            snprintf(Line + strlen(Line), sizeof Line - strlen(Line), " %s=%s", Names[I], SetValues[I]);
        /* The program leaves the environment alone. */
        if (getenv(Names[I]) != NULL)
            snprintf(Line + strlen(Line), sizeof Line - strlen(Line), " (%s in the environment)", Names[I]);
    }
    Record("%s", Line);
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
