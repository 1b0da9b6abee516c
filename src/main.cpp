// The hostel's room register on the console.

#include "hostel.h"

int main()
{
    return run_desk();
}
