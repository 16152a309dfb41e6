#include "store/jet_reader.h"

#include "common/error.h"
#include "store/jetread_format.h"
#include "store/paths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kpi::store {

namespace {

namespace jr = jetread;

using Clock = std::chrono::steady_clock;

// The time the reader has for a file: a few seconds, and more for a larger file. Reading a
// 100 MB database whole takes 0.6 s; this allows 25 s, as from a share giving 5 MB/s. A reader
// that has not finished by then is stuck on a damaged file (or writes on without end).
Clock::duration timeLimit(std::int64_t fileSize)
{
    using namespace std::chrono_literals;
    return 5s + fileSize / (1 << 20) * 200ms;
}

struct Garbage {};  // the output does not follow jetread_format.h

class Input {
public:
    explicit Input(const QByteArray& data) : data_(data) {}
    bool atEnd() const { return pos_ == data_.size(); }
    const char* take(qsizetype n)
    {
        if (n < 0 || data_.size() - pos_ < n) throw Garbage{};
        const char* p = data_.constData() + pos_;
        pos_ += n;
        return p;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(*take(1)); }
    std::uint64_t little(int n) { return jr::readLittle(reinterpret_cast<const unsigned char*>(take(n)), n); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    double f64()
    {
        const std::uint64_t u = little(8);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    QString text()
    {
        const std::uint32_t n = u32();
        const char* p = take(qsizetype(n));
        return QString::fromUtf8(p, qsizetype(n));
    }

private:
    const QByteArray& data_;
    qsizetype pos_ = 0;
};

Value readValue(Input& in)
{
    switch (in.u8()) {
    case jr::kNull: return Value();
    case jr::kText: return Value::text(in.text());
    case jr::kInteger: return Value::integer(static_cast<std::int64_t>(in.little(8)));
    case jr::kDouble: return Value::real(in.f64());
    case jr::kDate: return Value::date(in.f64());
    case jr::kBoolean: {
        const auto b = in.u8();
        if (b > 1) throw Garbage{};
        return Value::boolean(b == 1);
    }
    default: throw Garbage{};
    }
}

Error failure(std::uint32_t number, const QString& path)
{
    switch (number) {
    case jr::kMissingFile:
        return Error(err::DatabaseNotFound, QStringLiteral("Не удается найти файл базы данных: %1").arg(path));
    case jr::kUnreadable:
        return Error(err::PermissionDenied, QStringLiteral("Нет доступа к файлу базы данных: %1").arg(path));
    case jr::kNotJet:
        return Error(err::NotADatabase, QStringLiteral("Нераспознаваемый формат базы данных: %1").arg(path));
    default: return damagedDatabase(path);
    }
}

// Parses the child's whole output. Throws Garbage, or Error for a failure the child reported.
JetContents parse(const QByteArray& data, const QString& path)
{
    Input in(data);
    if (std::memcmp(in.take(sizeof jr::kMagic), jr::kMagic, sizeof jr::kMagic) != 0) throw Garbage{};
    JetContents contents;
    std::shared_ptr<Table> table;
    bool done = false;
    while (!in.atEnd() && !done) {
        const auto tag = in.u8();
        if (tag == jr::kFailure) {
            const std::uint32_t number = in.u32();
            in.text();  // what the reader found, for someone running it by hand
            throw failure(number, path);
        }
        if (tag == jr::kCatalog) {
            for (std::uint32_t n = in.u32(); n > 0; --n) contents.catalog << in.text();
        } else if (tag == jr::kTable && !table) {
            table = std::make_shared<Table>();
            table->name = in.text();
            for (std::uint32_t n = in.u32(); n > 0; --n) table->columns << in.text();
        } else if (tag == jr::kRow && table) {
            std::vector<Value> row;
            row.reserve(std::size_t(table->columns.size()));
            for (qsizetype i = 0; i < table->columns.size(); ++i) row.push_back(readValue(in));
            table->rows.push_back(std::move(row));
        } else if (tag == jr::kTableEnd && table) {
            contents.tables.push_back(std::move(table));
            table.reset();
        } else if (tag == jr::kDone && !table) {
            done = true;
        } else {
            throw Garbage{};
        }
    }
    if (!done || !in.atEnd()) throw Garbage{};
    return contents;
}

// Reads what the child writes to its standard output, then reaps it. Returns false when the
// child wrote more than limit bytes or had not finished by the deadline: it is killed then, and
// data holds no more than limit bytes.
bool collect(pid_t pid, int fd, qsizetype limit, Clock::time_point deadline, QByteArray& data, int& status)
{
    bool finished = false;
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&p, 1, int(std::min<std::int64_t>(left, INT_MAX))) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) break;  // time is up
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || n > limit - data.size()) break;  // a failed read, or more than a sound file gives
        if (n == 0) {
            finished = true;
            break;
        }
        data.append(buffer, qsizetype(n));
    }
    if (!finished) ::kill(pid, SIGKILL);
    ::close(fd);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return finished;
}

}  // namespace

Error damagedDatabase(const QString& path)
{
    return Error(err::DatabaseDamaged,
                 QStringLiteral("Файл базы данных повреждён или не может быть прочитан: %1").arg(path));
}

JetContents parseJetOutput(const QByteArray& output, const QString& path)
{
    try {
        return parse(output, path);
    } catch (const Garbage&) {
        throw damagedDatabase(path);
    }
}

std::int64_t outputLimit(std::int64_t fileSize)
{
    return 16 * fileSize + (1 << 20);
}

QString jetReaderProgram()
{
    return executableDir() + QStringLiteral("/kpi-jetread");
}

JetContents readJet(const QString& path, const QStringList& tables)
{
    const QString program = jetReaderProgram();
    const QByteArray programBytes = QFile::encodeName(program);
    const QByteArray pathBytes = QFile::encodeName(path);
    std::vector<QByteArray> tableBytes;
    for (const QString& t : tables) tableBytes.push_back(t.toUtf8());
    std::vector<char*> argv{const_cast<char*>(programBytes.constData()), const_cast<char*>(pathBytes.constData())};
    for (QByteArray& t : tableBytes) argv.push_back(t.data());
    argv.push_back(nullptr);

    auto cannotStart = [&](int error) {
        return Error(error == ENOENT ? err::FileNotFound : err::Internal,
                     QStringLiteral("Не удается запустить программу чтения базы данных: %1").arg(program));
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw cannotStart(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, programBytes.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw cannotStart(rc);
    }

    const std::int64_t fileSize = QFileInfo(path).size();
    QByteArray data;
    int status = 0;
    const bool finished =
        collect(pid, fds[0], qsizetype(outputLimit(fileSize)), Clock::now() + timeLimit(fileSize), data, status);
    // A crash, or killed for writing too much or for taking too long.
    if (!finished || WIFSIGNALED(status)) throw damagedDatabase(path);
    JetContents contents = parseJetOutput(data, path);  // a failure the reader reported comes out here
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw damagedDatabase(path);
    return contents;
}

}  // namespace kpi::store
