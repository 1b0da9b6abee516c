/* The benchmark's floor: a program that does nothing, built by the release's
   own compile and link commands. What it costs is what every program costs
   here: the loader, and the C library's start and exit. */
int main(void) { return 0; }
