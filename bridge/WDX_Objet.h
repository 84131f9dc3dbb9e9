// Root of the bridge's widget wrapper classes: each wrapper owns the Motif
// widgets it creates and destroys them in its virtual destructor.
#pragma once

class c_WDX_Objet {
 public:
  c_WDX_Objet() = default;
  c_WDX_Objet(const c_WDX_Objet&) = delete;
  c_WDX_Objet& operator=(const c_WDX_Objet&) = delete;
  virtual ~c_WDX_Objet() = default;
};
