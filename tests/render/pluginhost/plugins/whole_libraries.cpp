// Linked with every object of the libraries a plug-in program may use, so
// that the build fails when any of them needs a symbol of the editor.
int main() { return 0; }
