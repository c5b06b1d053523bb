#include "app/fieldmapworker.h"

#include "app/gainsreport.h"
#include "render/fieldpainter.h"

#include <QPainter>

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The legend on a clear ground, to lay over each picture. Painted here, on the thread that makes
// the worker, so that the worker's thread draws no text.
QImage LegendPicture()
{
    QImage legend(FieldLegendSize(), QImage::Format_ARGB32_Premultiplied);
    legend.fill(Qt::transparent);
    QPainter painter(&legend);
    PaintFieldLegend(painter, QPoint(0, 0));
    return legend;
}

// This thread, and the threads it starts from now on, which inherit it: nicer by kFieldMapNice
// than now, as far as the system allows (19). Failing that, it stays as it is.
void LowerThisThreadsPriority()
{
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        setpriority(PRIO_PROCESS, self, std::min(19, now + kFieldMapNice));
    pthread_setname_np(pthread_self(), "fieldmap");
}

int NewEventDescriptor()
{
    const int descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return descriptor;
}

} // namespace

FieldMapWorker::FieldMapWorker(QSize field, unsigned threads)
    : field_(field.expandedTo(QSize(1, 1)))
    , threads_(threads != 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, kFieldMapThreads))
    , doneDescriptor_(NewEventDescriptor())
    , legend_(LegendPicture())
    , thread_([this] { Run(); })
{
}

FieldMapWorker::~FieldMapWorker()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    close(doneDescriptor_);
}

std::uint64_t FieldMapWorker::Request(const FieldScene& scene)
{
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(mutex_);
        waiting_ = scene;
        number = ++requested_;
    }
    wake_.notify_one();
    return number;
}

std::shared_ptr<const FieldMapWorker::Result> FieldMapWorker::TakeNewest()
{
    const std::lock_guard lock(mutex_);
    if (announced_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(doneDescriptor_, &count, sizeof count);
        announced_ = false;
    }
    return std::exchange(newest_, nullptr);
}

void FieldMapWorker::Run()
{
    LowerThisThreadsPriority();
    std::unique_ptr<FieldMapper> mapper; // 24 MB for the window's field: made with the first map
    for (;;) {
        FieldScene scene;
        std::uint64_t number = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || waiting_; });
            if (stop_)
                return;
            scene = *waiting_;
            number = requested_;
            waiting_.reset();
        }

        if (!mapper)
            mapper = std::make_unique<FieldMapper>(field_, threads_);
        // Each row painted by the thread that made it: the picture's rows' addresses are taken
        // before the threads start.
        QImage picture(field_, QImage::Format_RGB32);
        uchar* const bits = picture.bits();
        const qsizetype stride = picture.bytesPerLine();
        const FieldMap& map = mapper->Map(scene, [bits, stride](const FieldMap& rows, int row) {
            PaintFieldRow(rows, row, reinterpret_cast<QRgb*>(bits + row * stride));
        });
        {
            QPainter painter(&picture);
            painter.drawImage(FieldLegendPlace(field_).topLeft(), legend_);
        }
        auto result = std::make_shared<const Result>(Result{number, scene, map, std::move(picture)});

        const std::lock_guard lock(mutex_);
        newest_ = std::move(result);
        if (!announced_) {
            const std::uint64_t one = 1;
            announced_ = ::write(doneDescriptor_, &one, sizeof one) == sizeof one;
        }
    }
}
