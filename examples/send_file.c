/*
 * send_file: a small host program of one's own. It sends files to a Kermit
 * server through the library's exported functions, then tells the server
 * to finish.
 *
 *   send_file DEVICE BAUD FILE...
 *
 * DEVICE is the serial line (for instance /dev/ttyUSB0) and stands behind
 * COM1 for this run; BAUD is its speed in bits per second, up to 57600.
 * Exit status: 0 every file sent, 1 otherwise, 2 a usage error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <nuxkerm.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s DEVICE BAUD FILE...\n", argv[0]);
        return 2;
    }
    char *end = NULL;
    const unsigned long baud = strtoul(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || baud == 0 || baud > 57600) {
        fprintf(stderr, "%s: '%s' is not a speed up to 57600\n", argv[0], argv[2]);
        return 2;
    }
    /* The library opens the device behind the port when a transfer starts. */
    if (setenv("NUXKERM_COM1", argv[1], 1) != 0) {
        perror("setenv");
        return 1;
    }

    DCB line;
    memset(&line, 0, sizeof line);
    line.Id = 0; /* COM1 */
    line.BaudRate = (uint16_t)baud;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.Flags = DCB_FBINARY;
    line.XonLim = 256;
    line.XoffLim = 256;

    KERMSETPARENTWND(0); /* no window of ours owns the dialog */
    KERMSETCOMM(&line);

    int status = 0;
    for (int i = 3; i < argc; ++i) {
        struct stat st;
        /* The library skips a missing file without a word: say it here. */
        if (stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) {
            fprintf(stderr, "%s: %s: no such file\n", argv[0], argv[i]);
            status = 1;
            continue;
        }
        if (!KERMSENDFILE(argv[i])) {
            fprintf(stderr, "%s: %s: not sent\n", argv[0], argv[i]);
            status = 1;
            break;
        }
        printf("sent %s\n", argv[i]);
    }
    KERMSENDDONE(); /* FINISH to the server; closes the line and the dialog */
    return status;
}
