// The program of a library's link check: the whole library is linked beside this empty entry
// with the libraries it declares, so every routine it calls must be found among them.
int main() {
    return 0;
}
