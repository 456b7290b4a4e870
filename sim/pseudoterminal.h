// A pseudo-terminal whose slave side the program opens as COM port n: the master side is the
// gauge's end of the cable. The slave is put in raw mode at once and linked as ports/COMn in the
// per-user data folder, which is how the program finds port n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PseudoTerminal {
public:
    // Opens a new pseudo-terminal and links it as port portNumber in dataFolder/Tarvik/ports.
    PseudoTerminal(int portNumber, const std::string& dataFolder);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return miMaster >= 0; }
    int PortNumber() const { return miPortNumber; }
    const std::string& SlavePath() const { return msSlavePath; }
    int MasterFd() const { return miMaster; }

    // Writes all bytes to the program's side; false if the master is closed.
    bool Write(const std::vector<uint8_t>& bytes);
    bool Write(const std::string& text);
    // Reads what the program has sent within timeoutSeconds, up to maxBytes (at least one byte
    // unless the time runs out).
    std::vector<uint8_t> Read(double timeoutSeconds, std::size_t maxBytes = 65536);
    // Reads exactly count bytes or fewer when timeoutSeconds runs out.
    std::vector<uint8_t> ReadExactly(std::size_t count, double timeoutSeconds);
    // The cable is pulled: the program's next operation on the port fails.
    void CloseMaster();

private:
    int miPortNumber;
    int miMaster = -1;
    int miSlaveKeeper = -1;  // keeps the line up while the program has the port closed
    std::string msSlavePath;
    std::string msLinkPath;
};
