// The console's entry point; replaced by the Qt start-up.
int main() { return 0; }
