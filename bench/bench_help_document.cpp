// The cost of showing a large help document: a generated 5 MB RTF file read, turned into a QTextDocument and
// laid out in a QTextEdit.
#include "file_error.hpp"
#include "help_document.hpp"
#include "help_shapes.hpp"
#include "rtf_reader.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QTextDocument>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kDocumentBytes = 5u << 20;

// Russian text in code page 1251 bytes and in \u escapes, with the formats, lists and tables of a help file.
std::string MakeDocument(std::size_t size) {
    std::string rtf = R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fswiss\fcharset204 Arial;}{\f1\froman\fcharset204 )"
                      R"(Times New Roman;}{\f2\fnil\fcharset2 Symbol;}})"
                      R"({\colortbl;\red192\green0\blue0;\red0\green96\blue192;\red255\green255\blue0;})"
                      "\n";
    // "Параметр", "устанавливается кнопками", "Порог", "Задержка" in code page 1251.
    const std::string parameter = R"(\'cf\'e0\'f0\'e0\'ec\'e5\'f2\'f0)";
    const std::string sentence = R"(\'f3\'f1\'f2\'e0\'ed\'e0\'e2\'eb\'e8\'e2\'e0\'e5\'f2\'f1\'ff )"
                                 R"(\'ea\'ed\'ee\'ef\'ea\'e0\'ec\'e8)";
    const std::string unicode = R"(\uc1\u1055?\u1086?\u1088?\u1086?\u1075? \u1089?\u1088?\u1072?\u1073?)";
    for (int n = 0; rtf.size() < size; ++n) {
        if (n % 100 == 99) {
            rtf += R"(\trowd\cellx3000\cellx6000\pard\intbl )" + parameter + R"(\cell )" + std::to_string(n) +
                   R"(\cell\row\trowd\cellx3000\cellx6000\pard\intbl )" + unicode +
                   R"(\cell 25\cell\row\pard)"
                   "\n";
            continue;
        }
        if (n % 10 == 0) {
            rtf += R"({\pntext\f2\'b7\tab}\pard\li720\fi-360\sa60\f0\fs20 )";
        } else {
            rtf += R"(\pard\qj\sa120\f1\fs24 )";
        }
        rtf += R"({\b )" + parameter + " " + std::to_string(n) + "} " + sentence + R"( {\cf1 )" + unicode +
               R"(} {\i\cf2 italic text} and plain Latin text, {\highlight3 )" + sentence + "}. " + sentence + ", " +
               unicode + ".\\par\n";
    }
    rtf += "}";
    return rtf;
}

const std::string& Document() {
    static const std::string document = MakeDocument(kDocumentBytes);
    return document;
}

class NullSink : public velmar::rtf::Sink {
public:
    void Text(std::string_view utf8, const velmar::rtf::CharFormat&) override { bytes += utf8.size(); }
    void EndParagraph(const velmar::rtf::ParagraphFormat&) override {}
    void InsertPicture(const velmar::rtf::Picture&) override {}
    void BeginRow(std::span<const int>) override {}
    void EndCell(const velmar::rtf::ParagraphFormat&) override {}
    void EndRow() override {}
    void EndDocument(const velmar::rtf::ParagraphFormat&) override {}
    std::size_t bytes = 0;
};

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        NullSink sink;
        velmar::rtf::Read(Document(), sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_FillDocument(benchmark::State& state) {
    int blocks = 0;
    for (auto _ : state) {
        QTextDocument document;
        velmar::FillHelpDocument(document, Document());
        blocks = document.blockCount();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = blocks;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_FillDocument)->Unit(benchmark::kMillisecond);

// What the window does: read the file, fill the view, and lay the whole document out at the view's width.
void BM_LoadIntoView(benchmark::State& state) {
    const char* base = std::getenv("VELMAR_BENCH_DIR");
    std::filesystem::path path = base != nullptr ? base : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    path /= "velmar-bench-help-" + std::to_string(::getpid()) + ".rtf";
    std::ofstream(path, std::ios::binary) << Document();
    QTextEdit view;
    view.resize(833, 480);
    view.show();
    for (auto _ : state) {
        velmar::LoadHelpDocument(view, path);
        benchmark::DoNotOptimize(view.document()->size()); // forces the layout of every block
    }
    std::filesystem::remove(path);
    state.counters["pages"] = view.document()->size().height() / 480.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_LoadIntoView)->Unit(benchmark::kMillisecond);

// Help documents of each shape at 0.25, 1 and 4 MB. Start-up only reads the file (BM_ShapeStartUp); the
// document is built (BM_ShapeBuild) and its first screen laid out and painted when the help page is first
// opened (BM_ShapeFirstShow); the rest is laid out in steps while the event loop runs, or at once when the
// reader jumps to the end (BM_ShapeLayoutAll). Time per MB should not grow with the size for any shape. A
// document that could be laid out taller than Qt's layout takes is cut (counter "cut"): lines at 100 points are.
std::filesystem::path WriteShape(velmar::test::HelpShape shape, std::size_t bytes) {
    const char* base = std::getenv("VELMAR_BENCH_DIR");
    std::filesystem::path path = base != nullptr ? base : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    path /= "velmar-bench-shape-" + std::to_string(::getpid()) + ".rtf";
    std::ofstream(path, std::ios::binary) << velmar::test::MakeHelpDocument(shape, bytes);
    return path;
}

// Pictures are bounded per document rather than per MB: those shapes also at the 16 MB limit.
void ShapeArguments(benchmark::internal::Benchmark* bench) {
    for (int shape = 0; shape <= static_cast<int>(velmar::test::kLastHelpShape); ++shape) {
        for (int kilobytes : {256, 1024, 4096}) {
            bench->Args({shape, kilobytes});
        }
        if (shape >= static_cast<int>(velmar::test::HelpShape::TallPictures)) {
            bench->Args({shape, 16368}); // the last picture written stays within 16 MB
        }
    }
}

enum class Stage { StartUp, Build, FirstShow, LayoutAll };

const QString kCutNote = QStringLiteral("[дальше справка не показана: она слишком длинная]");

void Shape(benchmark::State& state, Stage stage) {
    const auto shape = static_cast<velmar::test::HelpShape>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1)) << 10;
    const std::filesystem::path path = WriteShape(shape, bytes);
    const std::string document = velmar::test::MakeHelpDocument(shape, bytes);
    bool cut = false;
    for (auto _ : state) {
        if (stage == Stage::Build) {
            QTextDocument built;
            velmar::FillHelpDocument(built, document);
            state.PauseTiming();
            cut = built.toPlainText().endsWith(kCutNote);
            state.ResumeTiming();
            continue;
        }
        auto view = std::make_unique<QTextEdit>();
        view->resize(833, 480);
        velmar::LoadHelpDocument(*view, path);
        if (stage != Stage::StartUp) {
            view->show();
            view->grab(); // lays out and paints the first screen
        }
        if (stage == Stage::LayoutAll) {
            benchmark::DoNotOptimize(view->document()->size());
        }
        state.PauseTiming(); // not the view's destruction
        cut = view->toPlainText().endsWith(kCutNote);
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.SetLabel(std::string(velmar::test::ShapeName(shape)));
    state.counters["MB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["cut"] = cut ? 1 : 0; // the document was taller than the view can lay out
}

void BM_ShapeStartUp(benchmark::State& state) {
    Shape(state, Stage::StartUp);
}
void BM_ShapeBuild(benchmark::State& state) {
    Shape(state, Stage::Build);
}
void BM_ShapeFirstShow(benchmark::State& state) {
    Shape(state, Stage::FirstShow);
}
void BM_ShapeLayoutAll(benchmark::State& state) {
    Shape(state, Stage::LayoutAll);
}
BENCHMARK(BM_ShapeStartUp)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShapeBuild)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShapeFirstShow)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShapeLayoutAll)->Apply(ShapeArguments)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
