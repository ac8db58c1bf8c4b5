// Built with every object of the lower layers' libraries and only the JUCE
// modules those layers may use (see the layer check in CMakeLists.txt): if it
// links, none of them uses a module above its layer. Running it does nothing.
int main()
{
    return 0;
}
