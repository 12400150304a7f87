/*
 * Keeps the one list of product modules, built on the first call from each vendor's module
 * function, and looks a module up by id. ProviderCatalog indexes descriptors by ProductID's
 * numeric value, so the list's order must match that enum.
 */
#include "providers/ProductModule.h"

#include <stdexcept>

#include "providers/antigravity/AntigravityModule.h"
#include "providers/claude_code/ClaudeCodeModule.h"
#include "providers/codex/CodexModule.h"
#include "providers/cursor/CursorModule.h"
#include "providers/grok/GrokModule.h"
#include "providers/kimi/KimiModule.h"
#include "providers/mimo/MiMoModule.h"
#include "providers/minimax/MiniMaxModule.h"
#include "providers/zhipu/ZhipuModule.h"

namespace tallywick {

const std::vector<ProductModule>& productModules() {
    // One line per product, in ProductID's order.
    static const std::vector<ProductModule> modules{
        claudeCodeModule(), codexModule(), antigravityModule(), cursorModule(), kimiModule(),
        grokModule(),       zhipuModule(), miniMaxModule(),     miMoModule(),
    };
    // The function-local static is built once, with thread-safe initialisation, and every returned
    // reference stays valid for the rest of the process.
    return modules;
}

// A linear scan over the list; an id with no module throws instead of returning a reference.
const ProductModule& productModule(ProductID id) {
    for (const auto& module : productModules()) {
        if (module.id == id) return module;
    }
    // Every ProductID has a module: the registry's test holds this.
    throw std::logic_error("no module for product " + rawString(id));
}

}  // namespace tallywick
