/* bench_save_floor IN OUT: the least a save of the workbook IN under the name OUT can cost, the
 * floor bench_report sets a whole program beside. It reads IN whole, writes the same bytes to a
 * temporary file beside OUT, syncs it, renames it to OUT and syncs OUT's folder: what a save
 * that keeps the old file until the new one is durable must do at least, without looking at a
 * single record. Exit code 1 with a line on stderr when a step fails. */
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failed(const char* what, const char* path)
{
    fprintf(stderr, "bench_save_floor: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return failed("cannot open", argv[1]);
    char* bytes = malloc((size_t)st.st_size + 1);
    if (!bytes) return failed("no memory for", argv[1]);
    for (off_t done = 0; done < st.st_size;) {
        const ssize_t n = read(in, bytes + done, (size_t)(st.st_size - done));
        if (n <= 0) return failed("cannot read", argv[1]);
        done += n;
    }
    close(in);

    const size_t length = strlen(argv[2]);
    char* temporary = malloc(length + 5);
    char* folder = strdup(argv[2]);
    if (!temporary || !folder) return failed("no memory for", argv[2]);
    memcpy(temporary, argv[2], length);
    memcpy(temporary + length, ".tmp", 5);
    const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return failed("cannot create", temporary);
    for (off_t done = 0; done < st.st_size;) {
        const ssize_t n = write(out, bytes + done, (size_t)(st.st_size - done));
        if (n <= 0) return failed("cannot write", temporary);
        done += n;
    }
    if (fsync(out) != 0 || close(out) != 0) return failed("cannot sync", temporary);
    if (rename(temporary, argv[2]) != 0) return failed("cannot rename to", argv[2]);
    const int dir = open(dirname(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return failed("cannot sync the folder of", argv[2]);
    close(dir);
    free(folder);
    free(temporary);
    free(bytes);
    return 0;
}
