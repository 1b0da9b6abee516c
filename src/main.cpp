// The hostel's room register on the console.

#include "console.h"
#include "hostel.h"

int main()
{
    // std::cin and std::cout read and write the standard streams through
    // buffers of the program's own.
    const console::standard_streams streams;
    return run_desk();
}
