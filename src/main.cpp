// The program `mera`: one optimisation job in the current working directory (driver/run.hpp).
// Whatever error reaches this point ends the run with its text on standard error, status 1
// and no "done" marker.
#include <exception>
#include <iostream>

#include "driver/run.hpp"

int main()
{
    try {
        return run_mera();
    } catch (std::exception const& e) {
        std::cout << std::flush;
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cout << std::flush;
        std::cerr << "Unknown exception." << std::endl;
    }
    return 1;
}
