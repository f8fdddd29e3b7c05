/*
 * nuxkerm.h - the host program's interface to NUXKERM, Kermit file transfer
 * over a serial line.
 *
 * The library exports seven functions, all with C linkage, and the nuxkerm_*
 * extensions declared at the end. Every one
 * of them runs on the calling thread, which must be the thread that runs the
 * host's Qt event loop (or, for a host without Qt, always the same thread):
 * the library starts no thread of its own. Transfers run inside the call and
 * keep the host's event queue moving while they wait for the line.
 *
 * Calling order:
 *   1. KERMSETPARENTWND and KERMSETCOMM (or COMMSETTINGS) before the first
 *      transfer; either may be called again between transfers.
 *   2. To send: KERMSENDFILE once per file, then KERMSENDDONE once.
 *      To receive: KERMSERVER.
 *
 * The port settings cross the interface as the 25-byte device-control block
 * DCB below, byte-packed and little-endian, exactly as the Windows 3.1
 * communications driver laid it out.
 *
 * Errors: no export lets an error escape into the host. An error raised
 * inside one (a file that exists but cannot be opened, memory that runs
 * out) is reported - in a message box when there is a display, on standard
 * error otherwise - and the export returns: KERMSENDFILE with 0.
 *
 * The host's application object: in a host without Qt the library makes one
 * on first need: a QApplication when there is a display, a plain
 * QCoreApplication when there is none (no display named, or the offscreen
 * or minimal platform chosen), and then nothing of Qt Gui or Widgets is
 * loaded. A host with its own QApplication keeps it. A host that runs a
 * plain QCoreApplication can have no dialog: the transfer exports and
 * COMMSETTINGS report that and return (KERMSENDFILE with 0) without doing
 * anything.
 *
 * Re-entry: the transfers keep the host's events moving, so a host window
 * procedure may run in the middle of one. A transfer export (KERMSENDFILE,
 * KERMSENDDONE, KERMSERVER) or COMMSETTINGS called while a transfer export
 * runs is refused: it does nothing, KERMSENDFILE returns 0. COMMSETTINGS is
 * refused while another COMMSETTINGS runs. KERMSETCOMM and KERMSETPARENTWND
 * may be called at any time; they affect the next dialog or transfer.
 */
#ifndef NUXKERM_H
#define NUXKERM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "nuxkerm.h: the DCB record is little-endian; this host is not"
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NUXKERM_BUILDING_LIBRARY)
#define NUXKERM_API __attribute__((visibility("default")))
#else
#define NUXKERM_API
#endif

/* ---- The device-control block ------------------------------------------ */

/*
 * DCB: 25 bytes, no alignment gaps. The library gives meaning to Id,
 * BaudRate, ByteSize, Parity and StopBits; every other field passes through
 * unchanged to the communications driver, which applies the flag bits,
 * XonChar and XoffChar as documented below.
 */
#pragma pack(push, 1)
typedef struct NUXKERM_DCB {
    uint8_t  Id;          /* 0..3 COM1..COM4, 0x80 LPT1, 0x81 LPT2          */
    uint16_t BaudRate;    /* bits per second, or a CBR_ rate code             */
    uint8_t  ByteSize;    /* data bits, 5..8                                  */
    uint8_t  Parity;      /* NOPARITY .. SPACEPARITY                          */
    uint8_t  StopBits;    /* ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS            */
    uint16_t RlsTimeout;  /* receive-line-signal-detect time-out (ms)         */
    uint16_t CtsTimeout;  /* clear-to-send time-out (ms)                      */
    uint16_t DsrTimeout;  /* data-set-ready time-out (ms)                     */
    uint16_t Flags;       /* DCB_F* bits below                                */
    char     XonChar;     /* XON character for XON/XOFF flow control          */
    char     XoffChar;    /* XOFF character for XON/XOFF flow control         */
    uint16_t XonLim;      /* XON threshold                                    */
    uint16_t XoffLim;     /* XOFF threshold                                   */
    char     PeChar;      /* parity-error replacement character               */
    char     EofChar;     /* end-of-input character                           */
    char     EvtChar;     /* event character                                  */
    uint16_t TxDelay;     /* delay between transmitted characters             */
} DCB;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(DCB) == 25, "DCB must be 25 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(DCB) == 25, "DCB must be 25 bytes");
#endif

/* Flag bits of DCB.Flags, with their Windows 3.1 meanings. */
#define DCB_FBINARY       0x0001u /* binary mode: EofChar is not special        */
#define DCB_FRTSDISABLE   0x0002u /* RTS stays low while the port is open       */
#define DCB_FPARITY       0x0004u /* parity checking of received bytes          */
#define DCB_FOUTXCTSFLOW  0x0008u /* CTS controls output (RTS/CTS flow control) */
#define DCB_FOUTXDSRFLOW  0x0010u /* DSR controls output                        */
#define DCB_FDTRDISABLE   0x0080u /* DTR stays low while the port is open       */
#define DCB_FOUTX         0x0100u /* XON/XOFF flow control of output            */
#define DCB_FINX          0x0200u /* XON/XOFF flow control of input             */
#define DCB_FPECHAR       0x0400u /* replace bytes with parity errors by PeChar */
#define DCB_FNULL         0x0800u /* discard received null bytes                */
#define DCB_FCHEVT        0x1000u /* EvtChar raises an event                    */
#define DCB_FDTRFLOW      0x2000u /* DTR used for input flow control            */
#define DCB_FRTSFLOW      0x4000u /* RTS used for input flow control            */

/* Parity */
#define NOPARITY    0
#define ODDPARITY   1
#define EVENPARITY  2
#define MARKPARITY  3
#define SPACEPARITY 4

/* Stop bits */
#define ONESTOPBIT   0
#define ONE5STOPBITS 1 /* taken only with 5 data bits, as on a UART */
#define TWOSTOPBITS  2

/*
 * Rate codes. BaudRate holds either a plain speed in bits per second (any
 * standard speed up to 57600 fits the 16-bit field) or one of these codes.
 * The CBR_ codes up to CBR_256000 are the Windows 3.1 driver's own; speeds
 * that Linux serial lines cannot run (14400, 56000, 128000, 256000) are
 * refused by the driver when a transfer applies them.
 * The NUXKERM_CBR_ codes are this library's own, for the speeds above
 * 38400 that USB-serial adapters commonly run.
 */
#define CBR_110    0xFF10u
#define CBR_300    0xFF11u
#define CBR_600    0xFF12u
#define CBR_1200   0xFF13u
#define CBR_2400   0xFF14u
#define CBR_4800   0xFF15u
#define CBR_9600   0xFF16u
#define CBR_14400  0xFF17u
#define CBR_19200  0xFF18u
#define CBR_38400  0xFF1Bu
#define CBR_56000  0xFF1Fu
#define CBR_128000 0xFF23u
#define CBR_256000 0xFF27u

#define NUXKERM_CBR_57600  0xFF80u
#define NUXKERM_CBR_115200 0xFF81u
#define NUXKERM_CBR_230400 0xFF82u
#define NUXKERM_CBR_460800 0xFF83u
#define NUXKERM_CBR_921600 0xFF84u

/*
 * Which device stands behind a port is taken, when the port is opened, from
 * nuxkerm_set_device (below), else from the environment: NUXKERM_COM1 ..
 * NUXKERM_COM4, NUXKERM_LPT1, NUXKERM_LPT2, each a device path. Without them
 * COM1..COM4 are /dev/ttyS0../dev/ttyS3 and LPT1, LPT2 are /dev/lp0, /dev/lp1.
 */

/*
 * Headless and scripted use. Every transfer runs in the File Transferring
 * dialog; without a display it has no window, and the library shows the
 * transfer on standard error instead and stands in for the person who is
 * not there to press Abort. The user chooses through the environment, read
 * (never written) when a transfer's dialog is made; what a host sets with
 * the nuxkerm_set_* extensions (below) goes before it:
 *   NUXKERM_FACE     auto (the default): nothing more with a display;
 *                    without one "terminal" when standard error is a
 *                    terminal, else "plain".
 *                    terminal: a status line updated in place (file, bytes,
 *                    rate, elapsed, and percent and time left when the size
 *                    is known), a summary line at each file's end; the keys
 *                    a or Esc press Abort and r Retry, and File Already
 *                    Exists is asked on the terminal (o overwrite, s store
 *                    under a typed name). Keys are read from
 *                    standard input when it is the terminal and the
 *                    program is in its foreground; its settings are given
 *                    back when the export returns.
 *                    plain: a line when each file starts and one when it
 *                    ends, no control sequences (for pipes, logs, cron).
 *                    none: nothing but errors.
 *                    The server also says what it received or served and
 *                    sums up at the end.
 *   NUXKERM_GIVE_UP  seconds without a packet from the peer after which
 *                    Abort is pressed for the user, 0 for never; default 60
 *                    without a display, never with one. A send or FINISH
 *                    then stops; a server waiting for its first packet
 *                    waits on, and a file its peer leaves half-way fails
 *                    while the server waits for the next.
 *   NUXKERM_LOG      a file to which one line per file is appended, fields
 *                    separated by tabs: the time (UTC, ISO 8601), send,
 *                    receive or serve, the name on the line, the local name
 *                    (NAME.part for a received file that did not complete,
 *                    empty when nothing of it was kept), bytes as on the
 *                    disk, seconds, the result (done, refused, discarded,
 *                    failed or stopped), the reason. Control characters in
 *                    names and reasons are written as \xHH. A path longer
 *                    than 4095 bytes is taken as none.
 *   NUXKERM_DEBUG    set and not empty: Qt's own diagnostics reach standard
 *                    error (without it they are dropped, in an application
 *                    object the library made).
 * While a transfer export runs, SIGINT, SIGTERM and SIGHUP press Abort (a
 * send tells the peer with its 'E' packet, a server sends its 'B', the port
 * is closed with its settings restored) and the export returns; a second
 * one ends the program at once. Handlers the host installed, and signals it
 * ignores, are left alone.
 * How a transfer export went is told by nuxkerm_last_result (below); the
 * library never writes the environment.
 */

/* The owner window: the host's native window id (an X11 window id under X). */
typedef uintptr_t NUXKERM_WINDOW;

/* ---- The exports -------------------------------------------------------- */

/*
 * WEP - called when the library is unloaded. Does nothing of its own: it
 * closes no port and destroys no dialog (a host that sent files ends the
 * series with KERMSENDDONE first).
 * @param[in] ExitType 0 when the library is freed, 1 at system shutdown.
 * @return 1, always.
 */
NUXKERM_API int16_t WEP(int16_t ExitType);

/*
 * COMMSETTINGS - shows the modal "Communication Settings" dialog, in which
 * the user picks the port and its line settings on a live port, and may
 * start a receiving server with its Receive button (KERMSERVER, with the
 * settings shown). Blocks (while pumping the host's events) until OK.
 * @param[in,out] Settings 25 readable and writable bytes. Read at the start;
 *     after OK it receives the settings chosen. In every case the record is
 *     then copied to the library's port settings. Should the dialog end
 *     otherwise than by OK (it offers no other way), the record is left as
 *     it was and still copied, and the dialog's port is closed. NULL does
 *     nothing. On an error, or when refused (see Re-entry above), neither
 *     the record nor the port settings change. Without a display, in a host
 *     whose application object the library made, no dialog is shown: the
 *     call says so on standard error and returns at once, the record
 *     unchanged and copied to the port settings.
 */
NUXKERM_API void COMMSETTINGS(DCB *Settings);

/*
 * KERMSETCOMM - sets the port settings that the next transfer applies.
 * @param[in] Settings 25 readable bytes, copied at once; nothing is checked.
 *     Must not be NULL. A series of sends already running keeps its port.
 */
NUXKERM_API void KERMSETCOMM(const DCB *Settings);

/*
 * KERMSERVER - receives files into the current directory and serves the
 * peer's requests in the modal "File Transferring" dialog until the peer
 * sends FINISH, the user presses Abort, or the line hangs up (the port
 * reports it gone: a hang-up, an unplugged adapter; the user is told "the
 * line has hung up"). Blocks (while pumping the host's events) until then. Opens the port from the port settings of the moment
 * and closes it before it returns, also after an error.
 * Called while a series of sends is open (KERMSENDFILE without
 * KERMSENDDONE), it ends the series first exactly as KERMSENDDONE would
 * (FINISH to the peer, unless the last file was aborted), then serves.
 */
NUXKERM_API void KERMSERVER(void);

/*
 * KERMSENDFILE - sends one file to the peer, in the modeless "File
 * Transferring" dialog. The first call of a series opens the dialog and the
 * port (from the port settings of the moment); later calls reuse them, until
 * KERMSENDDONE. Blocks (while pumping the host's events) until the file is
 * sent or stopped.
 * @param[in] Path null-terminated path, absolute or relative to the current
 *     directory; only its first 255 characters are used. NULL names no file.
 * @return 1 when the file went out completely, or when no regular file
 *     exists at Path (then nothing happens at all); 0 when the transfer was
 *     stopped (Abort, the peer started a transfer of its own or gave up
 *     with an error packet, or the line hung up, which the user is told as
 *     "the line has hung up"), when an error stopped it (the series stays
 *     open for KERMSENDDONE), or when the call was refused.
 */
NUXKERM_API uint8_t KERMSENDFILE(const char *Path);

/*
 * KERMSENDDONE - ends a series of sends: tells a serving peer to finish
 * (unless the last file was aborted), closes the port and the dialog. Does
 * nothing when no series is running. Only a peer that can be a server gets
 * the FINISH: one whose Send-Init said it is a plain receiver gets none, and
 * one that said nothing gets one, whose silence until the time-out ends the
 * call quietly (the files went out). A peer that said it is a server and
 * does not answer gets it again after each time-out until the user presses
 * Abort (or the stand-in does, see NUXKERM_GIVE_UP).
 */
NUXKERM_API void KERMSENDDONE(void);

/*
 * KERMSETPARENTWND - names the window that owns the library's dialogs.
 * @param[in] Wnd the host's native window id, or 0 for no owner. Not
 *     checked. Applies to dialogs created after the call.
 */
NUXKERM_API void KERMSETPARENTWND(NUXKERM_WINDOW Wnd);

/* ---- Extensions ---------------------------------------------------------
 *
 * More than the seven exports above, for a host that looks for them (with
 * dlsym, as the nuxkerm program does): a host that uses only the seven sees
 * nothing of them. They follow the same rules: the thread of the seven, no
 * error escapes. They may be called at any time, between transfers or in
 * the middle of one (a setting then holds from the next transfer on).
 */

/*
 * Batches. Without them each KERMSENDFILE is a transaction of its own
 * (Send-Init, the file, Break, a 1000 ms pause), and a plain receiver
 * (one that is no server, such as "gkermit -r" or C-Kermit's RECEIVE)
 * takes the first file and ends. Between nuxkerm_batch_begin and
 * nuxkerm_batch_end the KERMSENDFILE calls share one transaction: the
 * Send-Init goes before the first file, each call sends its file, and
 * nuxkerm_batch_end sends the Break and pauses once. In a batch:
 *   - KERMSENDFILE returns 1 when its file went out completely, 0 when it
 *     did not. A file that cannot be opened (it is not sent at all) or that
 *     the peer refuses is reported, and the batch goes on: the next call
 *     sends the next file in the same transaction.
 *   - Once the transfer has stopped (Abort, the peer's error packet, the
 *     line gone), nuxkerm_batch_active returns 0 and the KERMSENDFILE calls
 *     up to nuxkerm_batch_end send nothing and return 0.
 *   - KERMSENDDONE and KERMSERVER end an open batch first, as
 *     nuxkerm_batch_end does, then go on as they always do.
 * These calls are refused (do nothing, return 0) while a transfer export
 * runs.
 */

/* nuxkerm_batch_begin - the KERMSENDFILE calls from now on form one batch. */
NUXKERM_API void nuxkerm_batch_begin(void);

/*
 * nuxkerm_batch_active - 1 while a batch is begun and its transfer has not
 * stopped (the next KERMSENDFILE goes on in it), 0 otherwise.
 */
NUXKERM_API int nuxkerm_batch_active(void);

/*
 * nuxkerm_batch_end - ends the batch: sends the Break when the batch sent
 * anything and has not stopped, and pauses 1000 ms after it. Later
 * KERMSENDFILE calls are transactions of their own again.
 * @return 1 when the batch ended soundly (its Break acknowledged, or nothing
 *     to end), 0 when it had stopped or the Break went unanswered.
 */
NUXKERM_API int nuxkerm_batch_end(void);

/* How a transfer call went (nuxkerm_result.outcome). */
#define NUXKERM_RESULT_NONE    0u /* no transfer call has ended yet, or one is running */
#define NUXKERM_RESULT_DONE    1u /* every file done; a server ended by its client (FINISH or BYE) */
#define NUXKERM_RESULT_FAILED  2u /* a file refused, discarded or failed, the line gone, FINISH unanswered */
#define NUXKERM_RESULT_STOPPED 3u /* Abort, a key or a signal; a server ended by anything but its client */

/*
 * The result of the last transfer call. The counts are of files, over the
 * series of sends so far (from the first KERMSENDFILE after KERMSENDDONE)
 * for KERMSENDFILE and KERMSENDDONE, over the call for KERMSERVER.
 */
struct nuxkerm_result {
    uint32_t outcome;   /* NUXKERM_RESULT_* */
    uint32_t sent;      /* sent to their end by KERMSENDFILE */
    uint32_t received;  /* received and stored complete under their names */
    uint32_t served;    /* sent by the server at the peer's request */
    uint32_t refused;   /* turned down before their data, by either side */
    uint32_t discarded; /* given up by their sender */
    uint32_t failed;    /* failed by the line, the peer or the disk; asked for and no regular file */
    uint32_t stopped;   /* stopped by Abort, a key or a signal */
};

/*
 * nuxkerm_last_result - how the last transfer call went.
 * @param[out] Result NULL, or Size writable bytes that receive (the first
 *             Size bytes of) a struct nuxkerm_result.
 * @param[in]  Size sizeof(struct nuxkerm_result) as the host knows it.
 * @return its outcome; NUXKERM_RESULT_NONE when there is none (which never
 *         means done), and then *Result holds zeros.
 */
NUXKERM_API uint32_t nuxkerm_last_result(struct nuxkerm_result *Result, size_t Size);

/*
 * nuxkerm_set_face - the face of the transfers from the next on, as
 * NUXKERM_FACE names them ("auto", "terminal", "plain", "none").
 * @param[in] Face one of those, or NULL for NUXKERM_FACE's choice again.
 * @return 1, or 0 for an unknown name (the setting stays as it was).
 */
NUXKERM_API int nuxkerm_set_face(const char *Face);

/*
 * nuxkerm_set_give_up - the stand-in's time, as NUXKERM_GIVE_UP: seconds
 * without a packet from the peer, 0 for never, at most 86400.
 * @param[in] Seconds 0 .. 86400, or -1 for NUXKERM_GIVE_UP's choice again.
 * @return 1, or 0 for any other value (the setting stays as it was).
 */
NUXKERM_API int nuxkerm_set_give_up(long Seconds);

/*
 * nuxkerm_set_log - the transaction log, as NUXKERM_LOG.
 * @param[in] Path a file, made absolute now (a server's Change Dir does not
 *            move it); "" for no log; NULL for NUXKERM_LOG's choice again.
 * @return 1, or 0 for a path longer than 4095 bytes or one that cannot be
 *         made absolute (the setting stays as it was).
 */
NUXKERM_API int nuxkerm_set_log(const char *Path);

/*
 * nuxkerm_set_device - the device path behind a port, as NUXKERM_COM1 etc.
 * @param[in] Port "COM1" .. "COM4", "LPT1", "LPT2" (in any case).
 * @param[in] Path a device path, or NULL (or "") for the environment's or
 *            the default again.
 * @return 1, or 0 for an unknown port or a path longer than 4095 bytes.
 */
NUXKERM_API int nuxkerm_set_device(const char *Port, const char *Path);

/*
 * nuxkerm_set_collision - what a received file whose name is taken does,
 * as NUXKERM_COLLISION: "ask", "rename", "backup", "overwrite" or "skip".
 * @param[in] What one of those, or NULL for NUXKERM_COLLISION's choice again.
 * @return 1, or 0 for an unknown name (the setting stays as it was).
 */
NUXKERM_API int nuxkerm_set_collision(const char *What);

/*
 * nuxkerm_set_prefixing - which control characters of the files sent go
 * prefixed, as NUXKERM_PREFIXING, from the next transfer on. A peer that
 * does not negotiate sliding windows always gets every one prefixed; one
 * that does gets under "cautious" (the default) all but NUL, the packet
 * mark, CR, LF, XON, XOFF, DEL, the end-of-packet, pad and flow control
 * characters in force and a few more that lines and terminal servers act
 * on (each with its 8-bit twin) bare, and under "all" every one prefixed,
 * for a line that is not transparent to them.
 * @param[in] How "cautious" or "all", or NULL for NUXKERM_PREFIXING's
 *            choice again.
 * @return 1, or 0 for an unknown name (the setting stays as it was).
 */
NUXKERM_API int nuxkerm_set_prefixing(const char *How);

/*
 * nuxkerm_set_hidden - whether a received name may make a hidden file, as
 * NUXKERM_HIDDEN=1.
 * @param[in] Allow 1 allows, 0 does not, -1 for NUXKERM_HIDDEN's choice again.
 * @return 1, or 0 for any other value.
 */
NUXKERM_API int nuxkerm_set_hidden(int Allow);

/* ---- Extensions: the client roles ---------------------------------------- */

/*
 * Beside the seven exports, for hosts that act as the client of a Kermit
 * sender or server. Each runs in the modal "File Transferring" dialog, as
 * KERMSERVER does, opening the port from the port settings and closing it
 * before it returns; each is refused (returns 0, does nothing) inside another
 * transfer call and while a series of sends is open. Received files are
 * stored as KERMSERVER stores them. NUXKERM_RESULT is set after each, as
 * after the transfer exports.
 */

/*
 * nuxkerm_receive - a plain receiver: takes the one transaction a sender
 * sends (its Send-Init to its Break) and ends with it. Serves nothing, and
 * its Send-Init does not say it is a server, so a sender of this library
 * sends it no FINISH. Waits for the sender for as long as it takes.
 * @return 1 when the transaction ended at the sender's Break with every
 *     file of it complete; 0 when a file failed or was refused, the sender
 *     gave up ('E'), the user stopped it, or the line hung up.
 */
NUXKERM_API uint8_t nuxkerm_receive(void);

/*
 * nuxkerm_get - asks a Kermit server for the files Name names (a pattern,
 * e.g. "*.txt", is passed to the server as it is, for it to expand) and
 * receives them as nuxkerm_receive does. The request is repeated after each
 * time-out, five times at most.
 * @param[in] Name null-terminated; only its first 255 characters are used.
 *     NULL or empty does nothing and returns 0.
 * @return 1 when the server sent its files and every one arrived complete;
 *     0 otherwise. The server's refusal (its 'E' packet, e.g. no such file)
 *     is reported on standard error in the server's words.
 */
NUXKERM_API uint8_t nuxkerm_get(const char *Name);

#ifdef __cplusplus
}
#endif

#endif /* NUXKERM_H */
