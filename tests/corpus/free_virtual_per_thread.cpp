// verdict: race-free
// Each thread animates its own shape through the base class; the shared log
// of finished shapes is guarded by a mutex.
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Three threads each rescale one shape through this interface, then add its area to a shared
// total. main owns the shapes and joins the threads before they are destroyed, since each thread
// holds only a reference.
struct Shape {
    virtual ~Shape() = default;
    virtual void scale(double factor) = 0;
    virtual double area() const = 0;
};

struct Rectangle : Shape {
    double width = 1.0, height = 2.0;
    void scale(double factor) override
    {
        width *= factor;
        height *= factor;
    }
    double area() const override { return width * height; }
};

struct Circle : Shape {
    double radius = 1.0;
    void scale(double factor) override { radius *= factor; }
    double area() const override { return 3.14159 * radius * radius; }
};

static std::mutex log_mutex;
static double area_log_total;

static void animate(Shape &shape, double factor)
{
    // Even steps divide by the factor and odd steps multiply, so the 3000 calls cancel in pairs
    // and the shape regains its starting size apart from rounding.
    for (int f = 0; f < 3000; f++)
        shape.scale(f % 2 ? factor : 1.0 / factor);
    std::lock_guard<std::mutex> guard(log_mutex);
    area_log_total += shape.area();
}

int main()
{
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Rectangle>());
    shapes.push_back(std::make_unique<Circle>());
    shapes.push_back(std::make_unique<Rectangle>());
    std::vector<std::thread> threads;
    for (auto &shape : shapes)
        threads.emplace_back(animate, std::ref(*shape), 1.01);
    for (auto &thread : threads)
        thread.join();
    // Two rectangles of 2.0 and a circle of 3.14159 print as 7.1, whichever thread adds first.
    std::printf("%.1f\n", area_log_total);
    return 0;
}
