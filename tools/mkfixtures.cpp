// PLACEHOLDER: replaced by the fixture ROM generator.
int main() { return 0; }
