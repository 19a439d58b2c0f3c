/* The reference of the start-up benchmark: a program that only starts and ends. */
int main(void) { return 0; }
