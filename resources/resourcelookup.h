#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Raised when the program's own resources lack something it asks for.
class ResourceNotFound : public std::runtime_error {
public:
    explicit ResourceNotFound(const QString& name);
};

// The bytes of the embedded resource `name` of type `type`. Names and types match regardless of
// letter case, so "Vortelle" of type "Music" finds the module stored as MUSIC/VORTELLE.
// Throws ResourceNotFound ("Resource <name> not found") when there is none.
QByteArray LoadResource(const QString& name, const QString& type);
