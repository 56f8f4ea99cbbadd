// verdict: race  lines: 18 18
// Two threads drive the same shape through its base class; the override
// mutates the object without any locking.
#include <cstdio>
#include <memory>
#include <thread>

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

static void animate(Shape &shape, double factor, int frames)
{
    for (int f = 0; f < frames; f++)
        shape.scale(f % 2 ? factor : 1.0 / factor);
}

int main()
{
    std::unique_ptr<Shape> shape = std::make_unique<Rectangle>();
    std::thread a(animate, std::ref(*shape), 1.01, 3000);
    std::thread b(animate, std::ref(*shape), 0.99, 3000);
    a.join();
    b.join();
    std::printf("area %.2f\n", shape->area() > 0);
    return 0;
}
